#include "api/session/SessionPointer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "events/sink/CallbackSlots.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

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
    int calls = 0;    // counted holds given out
    int dialogs = 0;  // of them, those of dialogs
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
    static KString path;
    return path;
}

// Tears down a session the host left behind when the library is unloaded. A
// job that does not end in time keeps its session alive rather than reporting
// into freed memory.
struct ExitTimeDeleter {
    ~ExitTimeDeleter()
    {
        SessionSlot& slot = Slot();
        Quillon* session = nullptr;
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            if (slot.state != SessionSlot::State::Live)
                return;
            session = slot.session;
            slot.session = nullptr;
            slot.state = SessionSlot::State::Empty;
        }
        if (session->IsInitialised() && session->Shutdown() == Result::NotAllowedWhileBurning) {
            KLogger::Instance()->Log(LogLevel::Normal,
                                     KString("Error: a job still runs at unload; its session is kept."));
            return;
        }
        delete session;
    }
} g_exitTimeDeleter;

}  // namespace

Quillon* GetQuillon()
{
    SessionSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    const bool live = slot.state == SessionSlot::State::Live || slot.state == SessionSlot::State::Closing;
    return live ? slot.session : nullptr;
}

SessionHold::SessionHold(Kind kind) : kind_(kind)
{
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
        ++slot.calls;
        if (kind_ == Kind::Dialog)
            ++slot.dialogs;
    }
}

SessionHold::~SessionHold()
{
    if (!counted_)
        return;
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
    SessionSlot& slot = Slot();
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.state != SessionSlot::State::Empty)
            return Result::NotAllowed;
        slot.state = SessionSlot::State::Starting;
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
    return result;
}

int EndSession()
{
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
    slot.released.wait(lock, [&] { return slot.calls == 0; });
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
