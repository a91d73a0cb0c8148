// The tests' guard over fork(2): a child that goes on without exec is forked
// only while the process has one thread.
#include "testing/support/ForkAlone.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Whether a child forked by ForkAlone ran and ended by itself.
bool ForkedAlone()
{
    const pid_t child = qlntest::ForkAlone();
    if (child == 0)
        _exit(7);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 7;
}

// With a second thread running, the guard ends the process with a message
// (no child that could hang on a lock of that thread); once the thread is
// joined, it forks.
TEST(ForkAloneTest, RefusesWhileASecondThreadRunsAndForksOnceItIsJoined)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(1, qlntest::ThreadsOfThisProcess());
    std::promise<void> end;
    std::thread second([ended = end.get_future()] { ended.wait(); });
    EXPECT_EQ(2, qlntest::ThreadsOfThisProcess());
    EXPECT_DEATH(qlntest::ForkAloneWithin(0), "forks a child that does not exec while its process has 2 threads");
    end.set_value();
    second.join();
    EXPECT_EQ(1, qlntest::ThreadsOfThisProcess());
    EXPECT_TRUE(ForkedAlone());
}

// A thread that is ending (detached, as a job's thread ends after the job
// has told its end) is waited for: the fork comes once it has gone.
TEST(ForkAloneTest, WaitsForAThreadThatIsEnding)
{
    static std::atomic<bool> ended{false};
    std::promise<void> go;
    std::thread([began = go.get_future()] {
        began.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ended.store(true);
    }).detach();
    go.set_value();
    EXPECT_TRUE(ForkedAlone());
    EXPECT_TRUE(ended.load());
}

}  // namespace
