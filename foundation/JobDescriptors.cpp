#include "foundation/JobDescriptors.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "foundation/KLogger.h"

namespace {

// Each slot holds a descriptor + 1, or 0 when free.
constinit std::atomic<int> g_slots[JobDescriptors::kCapacity] = {};

// Runs in the child of a fork, on its only thread: only calls that are safe
// there (open, dup3, close).
void ReplaceInForkedChild()
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (std::atomic<int>& slot : g_slots) {
        const int held = slot.exchange(0) - 1;
        if (held < 0 || held == null)
            continue;
        if (null < 0 || ::dup3(null, held, O_CLOEXEC) < 0)
            ::close(held);
    }
    if (null >= 0)
        ::close(null);
}

void InstallForkHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, &ReplaceInForkedChild); });
}

}  // namespace

void JobDescriptors::Hold(int descriptor)
{
    if (descriptor < 0)
        return;
    InstallForkHandler();
    for (std::atomic<int>& slot : g_slots) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, descriptor + 1))
            return;
    }
    KLogLevel(LogLevel::Warning, "Descriptor %d stays open in a child forked during its job: %d are held already",
              descriptor, kCapacity);
}

void JobDescriptors::Release(int descriptor)
{
    if (descriptor < 0)
        return;
    for (std::atomic<int>& slot : g_slots) {
        int expected = descriptor + 1;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}
