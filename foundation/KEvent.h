// Events, semaphores and the wait for the first of several events.
//
// A KCondition is a mutex with a condition variable and a broadcast counter.
// Events wake the conditions registered with them (AddWaiter) when they are
// set; WaitForAnyEvent tests a list of events in order and sleeps on the
// condition between rounds. The broadcast counter, read before the events are
// tested and compared under the condition's mutex before sleeping, keeps a
// broadcast that falls between the test and the wait from being lost.
//
// Lock order: a semaphore's count lock, then an event's lock, then the mutex
// of a registered condition. Nothing is locked while a condition's mutex is
// held, and that mutex is never held while events are tested.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KMutex.h"

class KCondition : public KMutex {
public:
    // recursive: the kind of the mutex; quiet: no last broadcast on destruction.
    KCondition(bool recursive, bool quiet);
    ~KCondition();

    // Locks the mutex, counts and broadcasts, unlocks.
    void Broadcast();
    // The number of broadcasts so far.
    std::uint64_t GetGeneration();
    // Sleeps until the broadcast count differs from generation; returns at once
    // when it already does. Takes and releases the mutex itself.
    void WaitForChange(std::uint64_t generation);
    // Waits for the next broadcast. The caller holds the mutex exactly once.
    void Wait();
    // Waits for the next broadcast, at most ms milliseconds of the monotonic
    // clock; false when the time ran out first. The caller holds the mutex
    // exactly once.
    bool WaitFor(int ms);

private:
    pthread_cond_t condition_;
    std::uint64_t generation_ = 0;  // under the mutex
    bool quiet_;
};

class KEvent : public NonCopyableMix {
public:
    KEvent(bool initiallySet, bool setOnDestroy);
    virtual ~KEvent();

    virtual bool IsSet();
    // Sets the flag and broadcasts every registered condition, in registration order.
    void Set();
    void Reset();
    // Registers a condition to be broadcast by Set (not owned; no duplicate check).
    void AddWaiter(KCondition* condition);
    // Removes one registration of the condition; nothing when it has none.
    // A condition must be removed from every event that may outlive it.
    void RemoveWaiter(KCondition* condition);

private:
    KLockedFlag flag_;  // its lock also guards waiters_
    std::vector<KCondition*> waiters_;
    bool setOnDestroy_;
};

// A counting semaphore whose event part stays signalled while units are
// available. Testing it with IsSet takes one unit.
class KSemaphore : public KEvent {
public:
    KSemaphore(unsigned initial, unsigned maximum);

    // Adds n units; false, changing nothing, when the maximum would be passed.
    bool Release(unsigned n);
    // Takes n units; false, changing nothing, when fewer are available.
    bool Acquire(unsigned n);
    // When units are available takes one and answers true; otherwise the event flag.
    bool IsSet() override;

private:
    KCriticalSection countLock_;  // recursive: IsSet calls Acquire under it
    std::uint32_t count_;
    std::uint32_t maximum_;
};

// The index of the first event, in vector order, whose IsSet answers true;
// sleeps on the condition between rounds, without time-out. Every event must
// have the condition registered with AddWaiter. The vector must not be empty.
unsigned WaitForAnyEvent(const std::vector<KEvent*>& events, KCondition* condition);
