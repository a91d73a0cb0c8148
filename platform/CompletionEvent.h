// CompletionEvent: a manual-reset event that a request's completion sets and
// its sender waits on (the event of an ASPI request). Created non-signalled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

class CompletionEvent {
public:
    void Set();
    void Reset();
    bool IsSet();
    // Waits until the event is set or timeoutMs have passed; true when set.
    bool Wait(uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace Platform
