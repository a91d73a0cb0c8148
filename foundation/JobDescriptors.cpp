#include "foundation/JobDescriptors.h"

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Each slot holds a descriptor + 1, or 0 when free.
constinit std::atomic<int> g_slots[JobDescriptors::kCapacity] = {};

// The places of the threads in a span: each holds the pthread_self() of a
// thread whose outermost span is open (or opening), or 0 when free. A thread
// marks its place in one atomic step and frees it in another, so a fork made
// on that thread at any instruction (a signal handler's) tells its own place
// from the others' by the mark alone.
using Owner = std::uintptr_t;
constexpr int kPlaces = 64;  // threads in a span at once; one more waits for a place
constinit std::atomic<Owner> g_places[kPlaces] = {};
// The forks begun (waiting for the spans to end, or under way).
constinit std::atomic<int> g_forks{0};
// This thread's spans, nested, and its place while they are open.
thread_local int t_depth = 0;
thread_local int t_place = -1;
// A descriptor this thread could not hold, told once it leaves its spans.
thread_local int t_unheld = -1;

constinit std::atomic<JobDescriptors::UnheldReport> g_report{nullptr};

Owner Self() { return static_cast<Owner>(pthread_self()); }

// Before a fork: no span begins, and those of the other threads end first.
// A span that takes a place after the count went up sees it and gives the
// place back, so one pass over the places finds every span to wait for.
void WaitForSpans()
{
    g_forks.fetch_add(1);
    const Owner self = Self();
    for (const std::atomic<Owner>& place : g_places) {
        for (Owner owner = place.load(); owner != 0 && owner != self; owner = place.load())
            sched_yield();
    }
}

// Never below 0: in a child made by a fork from a signal handler that
// interrupted another fork's prepare handler, the count starts again from 0
// before the interrupted fork goes on there.
void LetSpansBegin()
{
    int forks = g_forks.load();
    while (forks > 0 && !g_forks.compare_exchange_weak(forks, forks - 1)) {}
}

// Runs in the child of a fork, on its only thread: only calls that are safe
// there (open, dup3, close). The other threads' places go with them.
void ReplaceInForkedChild()
{
    g_forks.store(0);
    const Owner self = Self();
    for (std::atomic<Owner>& place : g_places) {
        if (place.load() != self)
            place.store(0);
    }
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

// Takes a free place for this thread once no fork is under way: a fork begun
// first goes first (its prepare handler waits for the places taken when it
// began).
int TakePlace()
{
    const Owner self = Self();
    for (;;) {
        while (g_forks.load() != 0)
            sched_yield();
        for (int index = 0; index < kPlaces; ++index) {
            Owner none = 0;
            if (!g_places[index].compare_exchange_strong(none, self))
                continue;
            if (g_forks.load() == 0)
                return index;
            g_places[index].store(0);
            break;
        }
        sched_yield();  // a fork began, or every place is taken: again
    }
}

void ReportUnheld()
{
    const int descriptor = t_unheld;
    t_unheld = -1;
    if (descriptor < 0)
        return;
    if (const JobDescriptors::UnheldReport report = g_report.load())
        report(descriptor, JobDescriptors::kCapacity);
}

}  // namespace

JobDescriptors::NoFork::NoFork(bool active) : active_(active)
{
    if (!active_)
        return;
    InstallForkHandler();
    if (t_depth++ == 0)
        t_place = TakePlace();
}

JobDescriptors::NoFork::~NoFork()
{
    if (!active_ || --t_depth > 0)
        return;
    g_places[t_place].store(0);
    ReportUnheld();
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
    t_unheld = descriptor;
    if (t_depth == 0)
        ReportUnheld();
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

void JobDescriptors::ReportUnheldTo(UnheldReport report) { g_report.store(report); }
