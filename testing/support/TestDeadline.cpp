// Every test of a concurrency executable ends within a deadline: one that
// hangs (a deadlock, a lost wake-up, a join that never returns) is reported
// by name and fails at once instead of waiting for ctest's time-out.
//
// The deadline is 150 seconds, or QLN_TEST_DEADLINE_SECONDS. Linked into the
// executables that qln_add_test labels "concurrency"; the tests' own waits
// are bounded more tightly still.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

class DeadlineListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        deadline_ = std::chrono::steady_clock::now() + Limit();
        armed_ = true;
        if (!watchdog_.joinable())
            watchdog_ = std::thread([this] { Watch(); });
        changed_.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        armed_ = false;
        changed_.notify_all();
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (watchdog_.joinable())
            watchdog_.join();
    }

private:
    static std::chrono::seconds Limit()
    {
        const char* text = std::getenv("QLN_TEST_DEADLINE_SECONDS");
        const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        return std::chrono::seconds(seconds > 0 ? seconds : 150);
    }

    void Watch()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        while (!stopping_) {
            if (!armed_) {
                changed_.wait(guard);
                continue;
            }
            if (changed_.wait_until(guard, deadline_) == std::cv_status::timeout && armed_ && !stopping_ &&
                std::chrono::steady_clock::now() >= deadline_) {
                // The test's threads are stuck: nothing can end it cleanly.
                std::fprintf(stderr, "\n%s did not end within %lld s (a deadlock or a lost wake-up): failed\n",
                             name_.c_str(), static_cast<long long>(Limit().count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread watchdog_;
    std::string name_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool stopping_ = false;
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeadlineListener);
    return true;
}();

}  // namespace
