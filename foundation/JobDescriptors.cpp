#include "foundation/JobDescriptors.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "foundation/KLogger.h"

namespace {

// Each slot holds a descriptor + 1, or 0 when free.
constinit std::atomic<int> g_slots[JobDescriptors::kCapacity] = {};
// The NoFork spans open on every thread, and the forks begun (waiting for
// them to end, or under way).
constinit std::atomic<int> g_spans{0};
constinit std::atomic<int> g_forks{0};
// The depth of the spans of this thread.
thread_local int t_spans = 0;

// Before a fork: no span begins, and those open end first (a fork made
// within one of this thread's own spans waits for the others only).
void WaitForSpans()
{
    g_forks.fetch_add(1);
    const int own = t_spans > 0 ? 1 : 0;
    while (g_spans.load() > own)
        sched_yield();
}

void LetSpansBegin() { g_forks.fetch_sub(1); }

// Runs in the child of a fork, on its only thread: only calls that are safe
// there (open, dup3, close).
void ReplaceInForkedChild()
{
    g_forks.store(0);
    g_spans.store(t_spans > 0 ? 1 : 0);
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
    std::call_once(once, [] { pthread_atfork(&WaitForSpans, &LetSpansBegin, &ReplaceInForkedChild); });
}

// Installed when the library is loaded, before any thread of it opens a
// descriptor: a fork already under way when the first one is held would
// not wait for it.
[[maybe_unused]] const bool g_installed = (InstallForkHandler(), true);

}  // namespace

JobDescriptors::NoFork::NoFork(bool active) : active_(active)
{
    if (!active_)
        return;
    InstallForkHandler();
    if (t_spans++ > 0)
        return;
    // A fork begun first goes first: its prepare handler waits for the
    // spans counted when it began.
    for (;;) {
        while (g_forks.load() != 0)
            sched_yield();
        g_spans.fetch_add(1);
        if (g_forks.load() == 0)
            return;
        g_spans.fetch_sub(1);
    }
}

JobDescriptors::NoFork::~NoFork()
{
    if (active_ && --t_spans == 0)
        g_spans.fetch_sub(1);
}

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
