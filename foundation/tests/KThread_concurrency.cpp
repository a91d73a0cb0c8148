/*
 * Runs real threads through KThread to check starting, joining, cancelling, restarting, detaching,
 * self-deletion and destruction. The thread classes here supply Run; FunctionThread wraps a
 * lambda, so a test can steer and observe the body through atomics on its own stack. Those atomics
 * are declared before the thread object, so they outlive it. Tests of threads that are not joined
 * poll GetState or a counter before they leave.
 */
#include "foundation/KThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sched.h>

namespace {

// A thread whose body is a function; joins in its own destructor as owners must.
class FunctionThread : public KThread {
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> body) : body_(std::move(body)) {}
    // The join belongs in this destructor and not in the base's: body_ is destroyed right after
    // it, and Run may be using body_ until then.
    ~FunctionThread() override { Join(); }
    void Run() override { body_(*this); }

private:
    std::function<void(FunctionThread&)> body_;
};

void WaitUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        KThread::Yield();
}

TEST(KThread, StartThenJoinEndsNotRunning)
{
    std::atomic<int> runs{0};
    FunctionThread thread([&](FunctionThread&) { runs.fetch_add(1); });
    EXPECT_EQ(thread.GetState(), KThread::NotRunning);
    ASSERT_TRUE(thread.Start(nullptr));
    thread.Join();
    EXPECT_EQ(thread.GetState(), KThread::NotRunning);
    EXPECT_EQ(runs.load(), 1);
    thread.Join();  // joined already: returns at once
}

TEST(KThread, JoinOfANeverStartedThreadReturnsAtOnce)
{
    FunctionThread thread([](FunctionThread&) {});
    thread.Join();
    thread.Cancel();  // no thread: only the flag
    EXPECT_EQ(thread.GetState(), KThread::NotRunning);
}

TEST(KThread, StartWhileRunningIsRefusedAndARestartClearsTheStopRequest)
{
    std::atomic<bool> release{false};
    std::atomic<int> cancelledRuns{0};
    FunctionThread thread([&](FunctionThread& self) {
        WaitUntil(release);
        if (self.IsCancelRequested())
            cancelledRuns.fetch_add(1);
    });
    ASSERT_TRUE(thread.Start(nullptr));
    // The first run is held in WaitUntil until release is set, so this second Start meets a thread
    // that is still running.
    EXPECT_FALSE(thread.Start(nullptr));
    thread.Cancel();
    EXPECT_EQ(thread.GetState(), KThread::CancelRequested) << "Run is still waiting";
    release.store(true);
    thread.Join();
    EXPECT_EQ(thread.GetState(), KThread::NotRunning);
    EXPECT_EQ(cancelledRuns.load(), 1);

    // release is still true, so the second run goes straight to its check; the count stays 1 only
    // if Start has cleared the earlier request.
    ASSERT_TRUE(thread.Start(nullptr));
    thread.Join();
    EXPECT_EQ(cancelledRuns.load(), 1) << "the second run was not asked to stop";
}

// Without the cooperative wake-up this sleep would last ten minutes.
TEST(KThread, CancelEndsAnMSleepOfTheThreadPromptly)
{
    std::atomic<bool> sleeping{false};
    std::atomic<bool> sawStop{false};
    FunctionThread thread([&](FunctionThread& self) {
        // The flag is set before the sleep begins, so Cancel may come first; MSleep has to end
        // promptly in that case too.
        sleeping.store(true);
        KThread::MSleep(10 * 60 * 1000);
        sawStop.store(self.IsCancelRequested());
    });
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(thread.Start(nullptr));
    WaitUntil(sleeping);
    thread.Cancel();
    thread.Join();
    EXPECT_TRUE(sawStop.load());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::minutes(1));
}

TEST(KThread, MSleepOutsideAKThreadSleeps)
{
    const auto begin = std::chrono::steady_clock::now();
    KThread::MSleep(20);
    KThread::MSleep(0);
    KThread::MSleep(-5);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(20));
}

// The priorities that the library's thread starters ask for, and some that no
// caller should ask for, never make a start fail.
TEST(KThread, ThreadAttributesNeverMakeStartFail)
{
    // On Linux this maximum is 0, so the first row asks for priority -5. Other rows name real-time
    // policies, which usually need privileges, and 12345, which is no policy.
    const int otherMax = sched_get_priority_max(SCHED_OTHER);
    const struct {
        int policy;
        int priority;
    } cases[] = {
            {0, otherMax - 5}, {0, otherMax},  {0, 99},          {0, -100},
            {SCHED_FIFO, 50},  {SCHED_RR, 99}, {SCHED_BATCH, 0}, {12345, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "policy " << c.policy << " priority " << c.priority);
        KThreadAttr attributes;
        attributes.SetDetachState(0);
        attributes.SetSchedPolicy(c.policy);
        attributes.SetSchedParam(c.priority);
        std::atomic<bool> ran{false};
        FunctionThread thread([&](FunctionThread&) { ran.store(true); });
        ASSERT_TRUE(thread.Start(&attributes));
        thread.Join();
        EXPECT_TRUE(ran.load());
    }
}

TEST(KThread, DetachedThreadRunsAndJoinReturnsAtOnce)
{
    KThreadAttr attributes;
    attributes.SetDetachState(1);
    std::atomic<bool> ran{false};
    FunctionThread thread([&](FunctionThread&) { ran.store(true); });
    ASSERT_TRUE(thread.Start(&attributes));
    // Join does not wait for a detached thread, so the loop below does; leaving earlier would
    // destroy the body and the flag while Run may be using them.
    thread.Join();
    while (thread.GetState() != KThread::NotRunning)
        KThread::Yield();
    EXPECT_TRUE(ran.load());
}

// Has to be created with new, as it deletes itself after Run; the count raised in the destructor
// is how the test learns of it.
class SelfDeletingThread : public KThread {
public:
    explicit SelfDeletingThread(std::atomic<int>* deleted) : deleted_(deleted) { SetAutoDelete(true); }
    ~SelfDeletingThread() override { deleted_->fetch_add(1); }
    void Run() override { Join(); }  // on its own thread: returns at once

private:
    std::atomic<int>* deleted_;
};

TEST(KThread, AutoDeleteThreadsDeleteThemselvesDetachedOrNot)
{
    std::atomic<int> deleted{0};
    KThreadAttr detached;
    detached.SetDetachState(1);
    ASSERT_TRUE((new SelfDeletingThread(&deleted))->Start(&detached));
    ASSERT_TRUE((new SelfDeletingThread(&deleted))->Start(nullptr));
    // The counter lives in this stack frame, so the test must wait for both destructors before it
    // returns.
    while (deleted.load() != 2)
        KThread::Yield();
}

// Unlike FunctionThread, this class does not join in its destructor, which leaves the cleaning up
// to KThread's own.
class PlainThread : public KThread {
public:
    explicit PlainThread(std::atomic<bool>* ran) : ran_(ran) {}
    void Run() override { ran_->store(true); }

private:
    std::atomic<bool>* ran_;
};

TEST(KThread, DestroyingAnEndedThreadThatWasNotJoinedReapsIt)
{
    std::atomic<bool> ran{false};
    {
        PlainThread thread(&ran);
        ASSERT_TRUE(thread.Start(nullptr));
        // Polls instead of joining, so the object is destroyed with its thread ended but not
        // joined.
        while (thread.GetState() != KThread::NotRunning)
            KThread::Yield();
    }
    EXPECT_TRUE(ran.load());
}

TEST(KThreadLibInitializer, CountsLiveInstances)
{
    // Counts from a baseline, since instances outside this test may be alive.
    const int before = KThreadLibInitializer::GetInstanceCount();
    {
        KThreadLibInitializer first;
        KThreadLibInitializer second;
        EXPECT_EQ(KThreadLibInitializer::GetInstanceCount(), before + 2);
    }
    EXPECT_EQ(KThreadLibInitializer::GetInstanceCount(), before);
}

}  // namespace
