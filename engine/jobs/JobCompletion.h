// JobCompletion: lets the owner of a self-deleting job wait until the job has
// freed everything it owned (its task list and recorder object). The job and
// its owner share it; the job marks it done as the last step of its
// destruction, after OnJobFinished. Wait without holding a lock that
// OnJobFinished takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Projects {

class JobCompletion {
public:
    void MarkDone()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        condition_.notify_all();
    }

    bool IsDone()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return done_; });
    }

    // False when the job has not finished within ms milliseconds.
    bool WaitFor(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;
};

}  // namespace Projects
