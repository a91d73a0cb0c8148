// Mutexes over POSIX threads.
//
// KCriticalSection is a recursive mutex; KMutex is either kind (the default
// constructor gives a normal, non-recursive one, which blocks a thread that
// locks it twice). Results of the POSIX calls are not reported. KLockedFlag is
// a bool read and written under its own recursive lock; KScopedLock locks a
// critical section for the life of a scope.
#pragma once

#include <pthread.h>

#include "foundation/NonCopyableMix.h"

class KCriticalSection : public virtual NonCopyableMix {
public:
    KCriticalSection();  // recursive
    ~KCriticalSection();

    void Lock();
    // Lock, waiting at most milliseconds (none when 0 or less): whether it
    // was taken.
    bool LockWithin(int milliseconds);
    void Unlock();

protected:
    explicit KCriticalSection(bool recursive);

    pthread_mutex_t mutex_;
    pthread_mutexattr_t attributes_;
};

class KMutex : public KCriticalSection {
public:
    KMutex();  // normal (non-recursive)
    explicit KMutex(bool recursive);
};

class KLockedFlag {
public:
    explicit KLockedFlag(bool value = false) : value_(value) {}

    bool Get();
    void Set(bool value);
    // The lock guarding the flag; holders may keep other state under it too.
    KCriticalSection& GetLock() { return lock_; }

private:
    KCriticalSection lock_;
    bool value_;
};

class KScopedLock : public NonCopyableMix {
public:
    explicit KScopedLock(KCriticalSection& lock) : lock_(&lock) { lock_->Lock(); }
    ~KScopedLock() { lock_->Unlock(); }

private:
    KCriticalSection* lock_;
};
