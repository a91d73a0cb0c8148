// Test support: the bound of every wait of a test for what another thread
// does (a job's end, a callback, a task that must begin). An event that never
// comes (a deadlock, a lost wake-up, a job that hangs) then fails the test
// at the wait that missed it instead of hanging it until ctest's time-out;
// testing/support/TestDeadline.cpp bounds the whole of each concurrency test
// the same way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qlntest {

// Longer than any job of the tests takes under the sanitizers.
inline constexpr std::chrono::minutes kWaitLimit{2};

// Waits on changed until done() holds, at most limit: whether it holds.
template <typename Predicate>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Predicate done,
               std::chrono::steady_clock::duration limit = kWaitLimit)
{
    return changed.wait_for(lock, limit, done);
}

}  // namespace qlntest
