#include "api/session/SessionPointer.h"

#include <atomic>
#include <mutex>

#include "events/sink/CallbackSlots.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace NewSDK {

namespace {

std::atomic<Quillon*> g_session{nullptr};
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
        Quillon* session = g_session.exchange(nullptr);
        if (session == nullptr)
            return;
        if (session->IsInitialised() && session->Shutdown() == Result::NotAllowedWhileBurning) {
            KLogger::Instance()->Log(1, KString("Error: a job still runs at unload; its session is kept."));
            return;
        }
        delete session;
    }
} g_exitTimeDeleter;

}  // namespace

Quillon* GetQuillon() { return g_session.load(); }

void InstallToolkitSetUp(ToolkitSetUp setUp) { g_toolkitSetUp.store(setUp); }

int StartSession(const KString& text, int interfaceMode, bool offerImageDevice, Quillon::ProjectFactory projectFactory)
{
    if (g_session.load() != nullptr)
        return Result::NotAllowed;
    if (ToolkitSetUp setUp = g_toolkitSetUp.load())
        setUp();
    Quillon* session = new Quillon(projectFactory);
    Quillon* expected = nullptr;
    if (!g_session.compare_exchange_strong(expected, session)) {
        delete session;
        return Result::NotAllowed;
    }
    const int result = session->Initialize(text, interfaceMode, offerImageDevice);
    if (result != 0) {
        g_session.store(nullptr);
        delete session;
    }
    return result;
}

int EndSession()
{
    Quillon* session = g_session.load();
    if (session == nullptr)
        return Result::NotAllowed;
    if (CallbackSlots::CallDepth() > 0)
        return session->Shutdown();  // refused from a callback: 1
    const int result = session->Shutdown();
    if (result == Result::NotAllowedWhileBurning)
        return result;
    g_session.store(nullptr);
    delete session;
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
