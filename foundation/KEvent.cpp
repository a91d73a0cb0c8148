/*
 * Lets a thread sleep until one of several flags or counters is signalled. Setting an event raises
 * its flag and broadcasts its registered conditions; a broadcast advances a counter that sleepers
 * compare with the value they read earlier. A semaphore moves its event flag along with its count,
 * and a successful test consumes a unit, so the waiter that gets its index already owns that unit.
 */
#include "foundation/KEvent.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "foundation/SystemHelpers.h"

KCondition::KCondition(bool recursive, bool quiet) : KMutex(recursive), quiet_(quiet)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must be the clock behind WaitFor's deadline; the default one follows changes of the system
    // time.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
}

KCondition::~KCondition()
{
    if (!quiet_)
        Broadcast();
    pthread_cond_destroy(&condition_);
}

void KCondition::Broadcast()
{
    Lock();
    ++generation_;
    pthread_cond_broadcast(&condition_);
    Unlock();
}

std::uint64_t KCondition::GetGeneration()
{
    Lock();
    const std::uint64_t generation = generation_;
    Unlock();
    return generation;
}

void KCondition::WaitForChange(std::uint64_t generation)
{
    Lock();
    while (generation_ == generation)
        pthread_cond_wait(&condition_, &mutex_);
    Unlock();
}

void KCondition::Wait()
{
    // The wait releases one level of the mutex; with a second level held, Broadcast could never
    // get in.
    const std::uint64_t generation = generation_;
    while (generation_ == generation)
        pthread_cond_wait(&condition_, &mutex_);
}

bool KCondition::WaitFor(int ms)
{
    // An absolute deadline, taken once, so spurious wake-ups don't prolong the wait.
    const timespec until = MonotonicDeadline(ms < 0 ? 0 : ms);
    const std::uint64_t generation = generation_;
    while (generation_ == generation) {
        if (pthread_cond_timedwait(&condition_, &mutex_, &until) == ETIMEDOUT)
            return generation_ != generation;
    }
    return true;
}

KEvent::KEvent(bool initiallySet, bool setOnDestroy) : flag_(initiallySet), setOnDestroy_(setOnDestroy) {}

KEvent::~KEvent()
{
    if (setOnDestroy_)
        flag_.Set(true);
}

bool KEvent::IsSet() { return flag_.Get(); }

void KEvent::Set()
{
    // Held across the broadcasts, so RemoveWaiter can't return while its condition is still being
    // used here.
    KScopedLock guard(flag_.GetLock());
    flag_.Set(true);
    for (KCondition* condition : waiters_)
        condition->Broadcast();
}

void KEvent::Reset() { flag_.Set(false); }

void KEvent::AddWaiter(KCondition* condition)
{
    KScopedLock guard(flag_.GetLock());
    waiters_.push_back(condition);
}

void KEvent::RemoveWaiter(KCondition* condition)
{
    KScopedLock guard(flag_.GetLock());
    const auto found = std::find(waiters_.begin(), waiters_.end(), condition);
    if (found != waiters_.end())
        waiters_.erase(found);
}

KSemaphore::KSemaphore(unsigned initial, unsigned maximum)
    : KEvent(std::min(initial, maximum) != 0, true), count_(std::min(initial, maximum)), maximum_(maximum)
{
}

bool KSemaphore::Release(unsigned n)
{
    KScopedLock guard(countLock_);
    // Subtracting avoids overflow, as count_ never exceeds maximum_: with 8 of 10, releasing 3
    // fails since 3 > 2.
    if (n > maximum_ - count_)
        return false;
    count_ += n;
    // The qualified call reads the flag only; the virtual IsSet would take a unit.
    if (count_ != 0 && !KEvent::IsSet())
        Set();
    return true;
}

bool KSemaphore::Acquire(unsigned n)
{
    KScopedLock guard(countLock_);
    if (count_ < n)
        return false;
    count_ -= n;
    if (count_ == 0 && KEvent::IsSet())
        Reset();
    return true;
}

bool KSemaphore::IsSet()
{
    KScopedLock guard(countLock_);
    // Without units, a flag raised by a direct Set still answers true and takes nothing.
    if (count_ != 0)
        return Acquire(1);
    return KEvent::IsSet();
}

unsigned WaitForAnyEvent(const std::vector<KEvent*>& events, KCondition* condition)
{
    assert(!events.empty() && condition != nullptr);
    for (;;) {
        // Read the broadcast count before testing: a Set that the test misses
        // broadcasts afterwards and so changes the count we wait on.
        const std::uint64_t generation = condition->GetGeneration();
        // Stops at the first hit, so semaphores later in the list lose no unit.
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i]->IsSet())
                return static_cast<unsigned>(i);
        }
        condition->WaitForChange(generation);
    }
}
