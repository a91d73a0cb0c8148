/*
 * Wraps a POSIX mutex whose kind is fixed at construction, adds a lock with a time limit, and
 * builds on it a flag that holds its own lock for each read or write.
 */
#include "foundation/KMutex.h"

#include <ctime>

KCriticalSection::KCriticalSection() : KCriticalSection(true) {}

KCriticalSection::KCriticalSection(bool recursive)
{
    pthread_mutexattr_init(&attributes_);
    pthread_mutexattr_settype(&attributes_, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    pthread_mutex_init(&mutex_, &attributes_);
}

KCriticalSection::~KCriticalSection()
{
    pthread_mutex_destroy(&mutex_);
    pthread_mutexattr_destroy(&attributes_);
}

void KCriticalSection::Lock() { pthread_mutex_lock(&mutex_); }

// A wait of 0 or less is a single try; any other becomes an absolute deadline.
bool KCriticalSection::LockWithin(int milliseconds)
{
    if (milliseconds <= 0)
        return pthread_mutex_trylock(&mutex_) == 0;
    // pthread_mutex_timedlock measures against the real-time clock.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // The nanosecond part must stay below one second: 1500 ms from 700000000 ns gives 1200000000,
    // carried to 200000000 and one more second.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    return pthread_mutex_timedlock(&mutex_, &until) == 0;
}

void KCriticalSection::Unlock() { pthread_mutex_unlock(&mutex_); }

KMutex::KMutex() : KCriticalSection(false) {}

KMutex::KMutex(bool recursive) : KCriticalSection(recursive) {}

bool KLockedFlag::Get()
{
    KScopedLock guard(lock_);
    return value_;
}

void KLockedFlag::Set(bool value)
{
    KScopedLock guard(lock_);
    value_ = value;
}
