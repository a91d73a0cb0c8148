#include "api/session/SessionPointer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "events/sink/CallbackSlots.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "projects/audio/PlayerLibrary.h"

namespace NewSDK {

namespace {

// The session and the holds on it. Never destroyed, so that a call during
// the process's exit still finds its lock.
struct SessionSlot {
    enum class State { Empty, Starting, Live, Closing };

    std::mutex mutex;
    std::condition_variable released;  // a counted hold was given back
    State state = State::Empty;
    Quillon* session = nullptr;
    Quillon* kept = nullptr;  // a session left at the exit and not freed (still reachable)
    int calls = 0;            // counted holds given out
    int dialogs = 0;          // of them, those of dialogs
};

SessionSlot& Slot()
{
    static SessionSlot* slot = new SessionSlot;
    return *slot;
}

// The counted holds of this thread: an exit on this thread while it has one
// comes from inside an exported function (a callback of it), whose session
// must not be freed under it.
thread_local int t_countedHolds = 0;

constinit std::atomic<ToolkitSetUp> g_toolkitSetUp{nullptr};

std::mutex& TemporaryPathLock()
{
    static std::mutex lock;
    return lock;
}

KString& TemporaryPath()
{
    static KString* path = new KString;  // never destroyed: jobs may use it during the exit
    return *path;
}

// Whether a session exists (from its start to the end of its tear-down),
// and whether this process is a child forked meanwhile: its copy of the
// session belongs to threads that the child does not have (the event
// thread, a job), and to locks they may have held at the fork, so the child
// never touches it.
constinit std::atomic<bool> g_sessionExists{false};
constinit std::atomic<bool> g_forkedCopy{false};

void OnForkChild()
{
    if (g_sessionExists.load())
        g_forkedCopy.store(true);
}

// Tears down a session the host left behind, at its exit or when the library
// is unloaded (callsEnded: no host callback runs on another thread). New
// calls of other threads answer 1 from here on; the running job is aborted
// at once, then the calls still running on other threads are waited for (as
// DeInitialize does) and the session is torn down and freed. A session that
// a thread is still inside is kept instead, with what runs on its own
// threads ended (Quillon::EndThreadsAtExit): the exiting thread's own (an
// exit() from a callback or an exported function), calls that did not end
// in time, a dialog; so is one whose job does not end in time, rather than
// reporting into freed memory.
void TearDownLeftSession(bool callsEnded)
{
    if (g_forkedCopy.load())
        return;
    SessionSlot& slot = Slot();
    Quillon* session = nullptr;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.state != SessionSlot::State::Live)
            return;
        session = slot.session;
        slot.state = SessionSlot::State::Closing;
    }
    session->AbortJobAtExit();
    const bool inside = t_countedHolds > 0 || CallbackSlots::CallDepth() > 0;
    bool free = false;
    {
        std::unique_lock<std::mutex> lock(slot.mutex);
        free = callsEnded && !inside && slot.dialogs == 0 &&
               slot.released.wait_for(lock, std::chrono::milliseconds(session->GetJobEndWait()),
                                      [&] { return slot.calls == 0; });
        // Calls that come later (from callbacks still running) find none.
        slot.session = nullptr;
        slot.state = SessionSlot::State::Empty;
    }
    // Shutdown has logged why it refused: a job that did not end.
    if (free && session->IsInitialised() && session->Shutdown() != 0)
        free = false;
    if (!free) {
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            slot.kept = session;
        }
        session->EndThreadsAtExit();
        KLogger::Instance()->Log(
                LogLevel::Normal,
                KString(inside ? "Error: the process exits from inside the library; the session is kept."
                               : "Error: the session could not be ended at exit; it is kept."));
        return;
    }
    delete session;
    g_sessionExists.store(false);
}

// The process is exiting (exit(), or main returned) with a session left: the
// host's code and data may already be going, so no callback reaches it from
// now on (those running on other threads are waited for); the running job
// is aborted, and its files removed, before this returns, and the playback
// held on the sound output ends. Registered at the first session's start,
// so that it runs before the exit handlers and static destructors that the
// host made before it. Everything of the library that a job or a call may
// use during the exit is never destroyed (the statics made after this
// handler are destroyed before it runs).
void OnProcessExit()
{
    if (g_forkedCopy.load())
        return;
    const bool callsEnded = CallbackSlots::EndHostCalls(Quillon::kDefaultJobEndWaitMs);
    TearDownLeftSession(callsEnded);
    Projects::PlayerLibrary::Instance().StopFilePlayback();
}

// The same when the library is unloaded, and for the exit handlers made
// before the first session.
struct ExitTimeDeleter {
    ~ExitTimeDeleter() { TearDownLeftSession(true); }
} g_exitTimeDeleter;

// The process that made the exit handler: a child forked before its first
// session of its own makes its own, which runs before the exit handlers it
// made up to then.
constinit std::atomic<pid_t> g_exitHandlerOwner{0};

void InstallProcessHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, &OnForkChild); });
    const pid_t self = getpid();
    if (g_exitHandlerOwner.exchange(self) != self)
        std::atexit(&OnProcessExit);
}

}  // namespace

Quillon* GetQuillon()
{
    if (g_forkedCopy.load())
        return nullptr;
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    const bool live = slot.state == SessionSlot::State::Live || slot.state == SessionSlot::State::Closing;
    return live ? slot.session : nullptr;
}

SessionHold::SessionHold(Kind kind) : kind_(kind)
{
    if (g_forkedCopy.load())
        return;
    // A dialog is counted also when a callback opens it: the tear-down could
    // not wait for its user.
    const bool fromCallback = kind == Kind::Call && CallbackSlots::CallDepth() > 0;
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.state == SessionSlot::State::Live) {
        session_ = slot.session;
        counted_ = !fromCallback;
    } else if (slot.state == SessionSlot::State::Closing && fromCallback) {
        session_ = slot.session;
    }
    if (counted_) {
        ++t_countedHolds;
        ++slot.calls;
        if (kind_ == Kind::Dialog)
            ++slot.dialogs;
    }
}

SessionHold::~SessionHold()
{
    if (!counted_)
        return;
    --t_countedHolds;
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (kind_ == Kind::Dialog)
        --slot.dialogs;
    if (--slot.calls == 0)
        slot.released.notify_all();
}

void InstallToolkitSetUp(ToolkitSetUp setUp) { g_toolkitSetUp.store(setUp); }

int StartSession(const KString& text, int interfaceMode, bool offerImageDevice, Quillon::ProjectFactory projectFactory)
{
    if (g_forkedCopy.load())
        return Result::NotAllowed;
    InstallProcessHandlers();
    SessionSlot& slot = Slot();
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.state != SessionSlot::State::Empty)
            return Result::NotAllowed;
        slot.state = SessionSlot::State::Starting;
        g_sessionExists.store(true);
    }
    int result = Result::UnknownError;
    std::unique_ptr<Quillon> session;
    try {
        if (ToolkitSetUp setUp = g_toolkitSetUp.load())
            setUp();
        session = std::make_unique<Quillon>(projectFactory);
        result = session->Initialize(text, interfaceMode, offerImageDevice);
        if (result != 0)
            session.reset();
    } catch (...) {
        session.reset();
        result = Result::UnknownError;
    }
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.session = session.release();
    slot.state = slot.session != nullptr ? SessionSlot::State::Live : SessionSlot::State::Empty;
    g_sessionExists.store(slot.session != nullptr);
    return result;
}

int EndSession()
{
    if (g_forkedCopy.load())
        return Result::NotAllowed;
    SessionSlot& slot = Slot();
    std::unique_lock<std::mutex> lock(slot.mutex);
    if (slot.state != SessionSlot::State::Live)
        return Result::NotAllowed;
    Quillon* session = slot.session;
    // Logged without the lock: a thread inside a log block may be calling in.
    if (CallbackSlots::CallDepth() > 0) {
        lock.unlock();
        return session->Shutdown();  // refused from a callback, with its log line: Result::NotAllowed (1)
    }
    if (slot.dialogs > 0) {
        lock.unlock();
        KLogger::Instance()->Log(LogLevel::Normal,
                                 KString("Error: the session cannot be shut down while a dialog is shown."));
        return Result::NotAllowedWhileBurning;
    }
    slot.state = SessionSlot::State::Closing;
    // A call measuring an audio file (a long one, or one with much junk)
    // stops within a read of it rather than holding the shutdown up.
    Projects::PlayerLibrary& player = Projects::PlayerLibrary::Instance();
    player.StopMeasuring(true);
    slot.released.wait(lock, [&] { return slot.calls == 0; });
    player.StopMeasuring(false);
    lock.unlock();
    const int result = session->Shutdown();
    lock.lock();
    if (result == Result::NotAllowedWhileBurning) {
        slot.state = SessionSlot::State::Live;
        return result;
    }
    // A new session may start only once this one is gone.
    slot.session = nullptr;
    lock.unlock();
    delete session;
    lock.lock();
    slot.state = SessionSlot::State::Empty;
    g_sessionExists.store(false);
    return result;
}

void SetTemporaryPath(const KString& path)
{
    std::lock_guard<std::mutex> lock(TemporaryPathLock());
    TemporaryPath() = path;
}

KString GetTemporaryPath()
{
    std::lock_guard<std::mutex> lock(TemporaryPathLock());
    return TemporaryPath();
}

}  // namespace NewSDK
