/*
 * Callers count remaining_ down under mutex_, and all but the last sleep until round_ moves on
 * from the value they saw on arrival.
 */
#include "foundation/KBarrier.h"

KBarrier::KBarrier(int count) : count_(count < 1 ? 1 : count), remaining_(count_)
{
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&condition_, nullptr);
}

KBarrier::~KBarrier()
{
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

int KBarrier::Wait()
{
    pthread_mutex_lock(&mutex_);
    const std::uint64_t round = round_;
    if (--remaining_ == 0) {
        // Refilled before the mutex is let go, so a released thread can call Wait again at once.
        remaining_ = count_;
        ++round_;
        pthread_cond_broadcast(&condition_);
    } else {
        while (round_ == round)
            pthread_cond_wait(&condition_, &mutex_);
    }
    pthread_mutex_unlock(&mutex_);
    return 0;
}
