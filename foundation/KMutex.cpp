#include "foundation/KMutex.h"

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
