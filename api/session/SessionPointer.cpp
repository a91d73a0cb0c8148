#include "api/session/SessionPointer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "events/sink/CallbackSlots.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "projects/audio/PlayerLibrary.h"

namespace NewSDK {

namespace {

// The session and the holds on it. Never destroyed, so that a call during
// the process's exit still finds its lock.
struct SessionSlot {
    // The life of the process's session, one state at a time:
    //   Empty     none: Initialize may start one;
    //   Starting  Initialize makes one (no call finds it yet);
    //   Live      the exported functions reach it;
    //   Closing   DeInitialize or the exit tears it down: new calls answer 1,
    //             calls from host callbacks still reach it;
    //   Exiting   the process exits while DeInitialize on another thread
    //             tears it down: the exit ends its job and waits for that
    //             DeInitialize, which frees it (Empty) or, when its job does
    //             not end, keeps it (Kept); calls reach it as while Closing;
    //   Kept      the exit left it in place, not freed (a thread may still be
    //             inside it): no call reaches it, and none starts anew.
    enum class State { Empty, Starting, Live, Closing, Exiting, Kept };

    // A counted hold given out: the thread that holds it, and whether a
    // dialog holds it (DeInitialize cannot wait for its user).
    struct Hold {
        std::thread::id thread;
        bool dialog;
    };

    bool HeldBy(std::thread::id thread) const
    {
        return std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) { return hold.thread == thread; });
    }
    bool HeldByADialog() const
    {
        return std::any_of(holds.begin(), holds.end(), [](const Hold& hold) { return hold.dialog; });
    }
    // Whether calls from host callbacks reach the session (it is being torn
    // down).
    bool TornDown() const { return state == State::Closing || state == State::Exiting; }
    // Gives back the thread's last hold of the kind (holds nest on a
    // thread); under the mutex.
    void Release(const Hold& mine)
    {
        const auto it = std::find_if(holds.rbegin(), holds.rend(), [&](const Hold& hold) {
            return hold.thread == mine.thread && hold.dialog == mine.dialog;
        });
        if (it != holds.rend())
            holds.erase(std::next(it).base());
        if (holds.empty())
            changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;  // a counted hold was given back, or a DeInitialize ended
    State state = State::Empty;
    Quillon* session = nullptr;  // Live, Closing and Exiting (until DeInitialize frees it); Kept: the one left
    std::vector<Hold> holds;     // the counted holds given out
};

SessionSlot& Slot()
{
    static SessionSlot* slot = new SessionSlot;
    return *slot;
}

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
// Read and written from the fork handler and from a forked copy's calls,
// where only async-signal-safe steps may run.
static_assert(std::atomic<bool>::is_always_lock_free);

void OnForkChild()
{
    if (g_sessionExists.load())
        g_forkedCopy.store(true);
}

// The process exits while DeInitialize on another thread tears the session
// down (the exit handler found it Closing, and made it Exiting with a hold
// of its own, so that DeInitialize frees it only once the exit has let go;
// session is null when DeInitialize is freeing it already): the running job
// is aborted, so that it removes every file it created (also what
// DeInitialize's abort keeps), and waited for, as when the exit tears the
// session down itself; then DeInitialize is waited for as the functions
// running on other threads are. Not where the exit comes from inside the
// library (inside): that DeInitialize waits for the exiting thread.
void EndDeInitializeAtExit(Quillon* session, bool inside)
{
    SessionSlot& slot = Slot();
    std::chrono::milliseconds wait(Quillon::kDefaultJobEndWaitMs);
    if (session != nullptr) {
        wait = std::chrono::milliseconds(session->GetJobEndWait());
        session->EndThreadsAtExit(std::chrono::steady_clock::now() + wait);
    }
    std::unique_lock<std::mutex> lock(slot.mutex);
    if (session != nullptr)
        slot.Release({std::this_thread::get_id(), false});
    if (inside || slot.changed.wait_for(lock, wait, [&] { return slot.state != SessionSlot::State::Exiting; }))
        return;
    lock.unlock();
    KLogger::Instance()->Log(LogLevel::Normal,
                             KString("Error: DeInitialize on another thread had not ended at the exit."));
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
// reporting into freed memory. Every wait is bounded by the session's
// job-end wait, also the one for the session lock, which a call of another
// thread may hold in a callback that never returns: the abort and the end
// of the job share one such wait. A session that DeInitialize on another
// thread tears down is left to it once its job has ended
// (EndDeInitializeAtExit).
void TearDownLeftSession(bool callsEnded)
{
    if (InForkedCopy())
        return;
    SessionSlot& slot = Slot();
    Quillon* session = nullptr;
    bool inside = false;
    bool deInitializing = false;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        deInitializing = slot.state == SessionSlot::State::Closing;
        if (slot.state != SessionSlot::State::Live && !deInitializing)
            return;
        session = slot.session;  // null once DeInitialize is freeing it
        inside = slot.HeldBy(std::this_thread::get_id()) || CallbackSlots::CallDepth() > 0;
        slot.state = deInitializing ? SessionSlot::State::Exiting : SessionSlot::State::Closing;
        if (deInitializing && session != nullptr)
            slot.holds.push_back({std::this_thread::get_id(), false});
    }
    if (deInitializing) {
        EndDeInitializeAtExit(session, inside);
        return;
    }
    const std::chrono::milliseconds wait(session->GetJobEndWait());
    const auto jobEnd = std::chrono::steady_clock::now() + wait;
    const bool aborted = session->AbortJobAtExit(jobEnd);
    bool free = false;
    {
        std::unique_lock<std::mutex> lock(slot.mutex);
        free = aborted && callsEnded && !inside && !slot.HeldByADialog() &&
               slot.changed.wait_for(lock, wait, [&] { return slot.holds.empty(); });
        // Calls that come later (from callbacks still running) find none.
        if (!free)
            slot.state = SessionSlot::State::Kept;
    }
    // Shutdown has logged why it refused: a job that did not end.
    if (free && session->IsInitialised() && session->Shutdown() != 0) {
        free = false;
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.state = SessionSlot::State::Kept;
    }
    if (!free) {
        // The job's end has its wait once the session lock was had; when it
        // was not, that wait is spent.
        session->EndThreadsAtExit(aborted ? std::chrono::steady_clock::now() + wait : jobEnd);
        KLogger::Instance()->Log(
                LogLevel::Normal,
                KString(inside ? "Error: the process exits from inside the library; the session is kept."
                               : "Error: the session could not be ended at exit; it is kept."));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.session = nullptr;
    }
    delete session;
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.state = SessionSlot::State::Empty;
    g_sessionExists.store(false);
}

// The process is exiting (exit(), or main returned) with a session left, or
// one that DeInitialize on another thread tears down: the host's code and
// data may already be going, so no callback reaches it from now on (those
// running on other threads are waited for); the running job is aborted, and
// its files removed, before this returns, and the playback held on the
// sound output ends. Registered at the first session's start, so that it
// runs before the exit handlers and static destructors that the host made
// before it. Everything of the library that a job or a call may use during
// the exit is never destroyed (the statics made after this handler are
// destroyed before it runs).
void OnProcessExit()
{
    if (InForkedCopy())
        return;
    // The session's job-end wait bounds every wait of the exit.
    int waitMs = Quillon::kDefaultJobEndWaitMs;
    {
        SessionSlot& slot = Slot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.session != nullptr && (slot.state == SessionSlot::State::Live || slot.TornDown()))
            waitMs = slot.session->GetJobEndWait();
    }
    const bool callsEnded = CallbackSlots::EndHostCalls(waitMs);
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

bool InForkedCopy() { return g_forkedCopy.load(); }

Quillon* GetQuillon()
{
    if (InForkedCopy())
        return nullptr;
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.state == SessionSlot::State::Live || slot.TornDown() ? slot.session : nullptr;
}

SessionHold::SessionHold(Kind kind) : kind_(kind)
{
    if (InForkedCopy())
        return;
    // A dialog is counted also when a callback opens it: the tear-down could
    // not wait for its user.
    const bool fromCallback = kind == Kind::Call && CallbackSlots::CallDepth() > 0;
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.state == SessionSlot::State::Live) {
        session_ = slot.session;
        counted_ = !fromCallback;
    } else if (slot.TornDown() && fromCallback) {
        session_ = slot.session;
    }
    if (counted_)
        slot.holds.push_back({std::this_thread::get_id(), kind_ == Kind::Dialog});
}

SessionHold::~SessionHold()
{
    if (!counted_)
        return;
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.Release({std::this_thread::get_id(), kind_ == Kind::Dialog});
}

void InstallToolkitSetUp(ToolkitSetUp setUp) { g_toolkitSetUp.store(setUp); }

int StartSession(const KString& text, int interfaceMode, bool offerImageDevice, Quillon::ProjectFactory projectFactory)
{
    if (InForkedCopy())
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
    if (InForkedCopy())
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
    if (slot.HeldByADialog()) {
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
    slot.changed.wait(lock, [&] { return slot.holds.empty(); });
    player.StopMeasuring(false);
    lock.unlock();
    const int result = session->Shutdown();
    lock.lock();
    if (result == Result::NotAllowedWhileBurning) {
        // The process exits meanwhile: the session stays as the exit keeps one.
        slot.state = slot.state == SessionSlot::State::Exiting ? SessionSlot::State::Kept : SessionSlot::State::Live;
        slot.changed.notify_all();
        return result;
    }
    // The exit that came meanwhile may still be ending the session's job.
    slot.changed.wait(lock, [&] { return slot.holds.empty(); });
    // A new session may start only once this one is gone.
    slot.session = nullptr;
    lock.unlock();
    delete session;
    lock.lock();
    slot.state = SessionSlot::State::Empty;
    g_sessionExists.store(false);
    slot.changed.notify_all();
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
