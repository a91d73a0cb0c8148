/*
 * Guards a flag with a mutex; Set wakes all waiters, and the flag stays set until Reset.
 */
#include "platform/CompletionEvent.h"

#include <chrono>

namespace Platform {

void CompletionEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void CompletionEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool CompletionEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool CompletionEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so Wait returns true at once after an earlier Set.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

}  // namespace Platform
