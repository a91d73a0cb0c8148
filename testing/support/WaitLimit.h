// Test support: the bound of every wait of a test for what another thread
// does (a job's end, a callback, a task that must begin). An event that never
// comes (a deadlock, a lost wake-up, a job that hangs) then fails the test
// at the wait that missed it instead of hanging it until ctest's time-out;
// testing/support/TestDeadline.cpp bounds the whole of each concurrency test
// the same way.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

// Runs call on a thread of its own and waits for it to return, at most
// limit: whether it returned in time. When it did not (a call that blocks
// for ever, on a named pipe say), unblock() runs, which must make the call
// return, and the thread is joined: the test fails at the call instead of
// hanging.
template <typename Call, typename Unblock>
bool ReturnsWithinLimit(Call call, Unblock unblock, std::chrono::steady_clock::duration limit = kWaitLimit)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread caller([&] {
        call();
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        changed.notify_all();
    });
    bool inTime;
    {
        std::unique_lock<std::mutex> lock(mutex);
        inTime = WaitUntil(
                changed, lock, [&] { return returned; }, limit);
    }
    if (!inTime)
        unblock();
    caller.join();
    return inTime;
}

// A reader of the named pipe at path on a thread of its own, reading until
// the writer closes it: what releases a writer blocked on the pipe
// (ReturnsWithinLimit's unblock). Joined with the object.
class PipeReader {
public:
    explicit PipeReader(const std::string& path)
        : reader_([path] {
              const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
              char buffer[4096];
              while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {}
              if (fd >= 0)
                  close(fd);
          })
    {
    }
    ~PipeReader() { reader_.join(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

private:
    std::thread reader_;
};

// A gate that a thread passes: Pass announces that it has arrived and waits
// until the test opens the gate (every wait bounded by the limit).
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        WaitUntil(changed, lock, [this] { return open; });
    }
    // Whether a thread arrived within the limit.
    bool WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return WaitUntil(changed, lock, [this] { return reached; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace qlntest
