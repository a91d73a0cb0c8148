// The dispatcher thread sleeps until there is something to deliver: changed
// progress and queued events must wake it, and so must Stop. A lost wake-up
// fails a bounded wait instead of hanging.
#include "events/sink/CallBacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(60);

// What the host saw, with the time of each call.
class HostLog {
public:
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(call);
        times_.push_back(Clock::now());
        changed_.notify_all();
    }
    // Waits until the host has seen count calls.
    bool WaitForCalls(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, kBound, [&] { return calls_.size() >= count; });
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<Clock::time_point> times_;
};

HostLog& L(void* user) { return *static_cast<HostLog*>(user); }

void RegisterHost(CallBacks& sink, HostLog& log)
{
    sink.SetProcessEventCallback(
            [](float p, float, float, double, double, void* u) { L(u).Add("Process " + std::to_string(int(p))); },
            &log);
    sink.SetJobDoneEventCallback([](void* u) { L(u).Add("JobDone"); }, &log);
}

// Stops the sink on another thread; fails when Stop does not return in time,
// and then wakes the dispatcher with a queued event so that the test ends.
void StopWithinBound(CallBacks& sink)
{
    std::promise<void> stopped;
    std::thread stopper([&] {
        sink.Stop();
        stopped.set_value();
    });
    const bool inTime = stopped.get_future().wait_for(kBound) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "Stop did not wake the dispatcher";
    if (!inTime)
        sink.QueueJobDone();
    stopper.join();
}

TEST(Dispatcher, ChangedProgressWakesItAtMostEvery50Ms)
{
    CallBacks sink;
    HostLog log;
    RegisterHost(sink, log);
    sink.Start();
    // Each report follows the delivery of the one before, so it finds the
    // dispatcher asleep with nothing to do.
    const int percents[] = {10, 20, 30, 40};
    for (std::size_t i = 0; i < std::size(percents); ++i) {
        sink.OnProcess(percents[i] / 100.0f, 0, 0, percents[i], 100);
        if (!log.WaitForCalls(i + 1)) {
            ADD_FAILURE() << "report " << i << " never reached the host";
            break;
        }
    }
    StopWithinBound(sink);

    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"Process 10", "Process 20", "Process 30", "Process 40"}));
    const std::vector<Clock::time_point> times = log.Times();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(50)) << "delivery " << i;
}

TEST(Dispatcher, AQueuedEventTakesTheWaitingProgressAlong)
{
    CallBacks sink;
    HostLog log;
    RegisterHost(sink, log);
    sink.Start();
    sink.OnProcess(0.5f, 0, 0, 50, 100);
    EXPECT_TRUE(log.WaitForCalls(1));
    // Within 50 ms of the last delivery this progress would wait; the event
    // does not, and the progress reported before it goes first.
    sink.OnProcess(0.9f, 0, 0, 90, 100);
    sink.QueueJobDone();
    EXPECT_TRUE(log.WaitForCalls(3));
    StopWithinBound(sink);
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"Process 50", "Process 90", "JobDone"}));
}

TEST(Dispatcher, StopWakesItWhileItSleeps)
{
    CallBacks sink;
    HostLog log;
    RegisterHost(sink, log);
    sink.Start();
    sink.QueueJobDone();
    ASSERT_TRUE(log.WaitForCalls(1));  // delivered: nothing left, the dispatcher sleeps
    StopWithinBound(sink);
    EXPECT_FALSE(sink.IsDispatcherThread());
}

}  // namespace
