/*
 * Exercises events, counting semaphores and the conditions that threads sleep on. A condition
 * registered with AddWaiter is broadcast when its event is set, and WaitForAnyEvent sleeps on that
 * condition until one of the listed events tests as set, then answers its index. Testing a
 * semaphore takes a unit, so a wait that ends on one has already consumed it. The threaded cases
 * let the wake-up come before or during the wait, and both orders must give the same answer.
 */
#include "foundation/KEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(KSemaphore, InitialCountIsClampedAndTestingTakesUnits)
{
    KSemaphore semaphore(5, 3);
    EXPECT_FALSE(semaphore.Release(1)) << "3 of 3 units already there";
    EXPECT_TRUE(semaphore.Acquire(3));
    EXPECT_FALSE(semaphore.IsSet()) << "no unit left and the event cleared";
    EXPECT_FALSE(semaphore.Acquire(1));

    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_TRUE(semaphore.IsSet());
    EXPECT_TRUE(semaphore.IsSet());
    EXPECT_FALSE(semaphore.IsSet()) << "each successful test consumed one unit";
}

TEST(KSemaphore, OverflowAndUnderflowChangeNothing)
{
    KSemaphore semaphore(0, 0xFFFFFFFFu);
    EXPECT_TRUE(semaphore.Release(0xFFFFFFF0u));
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, which is below the limit, so comparing only the wrapped sum
    // with the limit would accept this release.
    EXPECT_FALSE(semaphore.Release(0x20u)) << "the sum wraps past 32 bits";
    // One unit more than is held: the call takes nothing, which the next line proves by acquiring
    // the full 0xFFFFFFF0.
    EXPECT_FALSE(semaphore.Acquire(0xFFFFFFF1u));
    EXPECT_TRUE(semaphore.Acquire(0xFFFFFFF0u));
    EXPECT_FALSE(semaphore.IsSet());

    // The initial 4 is clamped to the limit of 0.
    KSemaphore none(4, 0);
    EXPECT_FALSE(none.IsSet()) << "no unit can ever be had";
}

TEST(KEvent, SetBroadcastsEveryRegisteredConditionAndRemoveWaiterUnregisters)
{
    KCondition first(true, false);
    KCondition second(true, false);
    KEvent event(false, false);
    event.AddWaiter(&first);
    event.AddWaiter(&second);
    // A second registration of the same condition is kept as its own entry, so one Set broadcasts
    // it twice and its generation reaches 2.
    event.AddWaiter(&second);
    event.Set();
    EXPECT_EQ(first.GetGeneration(), 1u);
    EXPECT_EQ(second.GetGeneration(), 2u);

    // This drops one of the two entries; the next Set adds one broadcast, 2 + 1 = 3.
    event.RemoveWaiter(&second);
    event.RemoveWaiter(&first);
    event.RemoveWaiter(&first);  // not registered any more: nothing
    event.Set();
    EXPECT_EQ(first.GetGeneration(), 1u);
    EXPECT_EQ(second.GetGeneration(), 3u) << "one of two registrations removed";
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(KEvent, SetOnDestroyDoesNotWakeConditions)
{
    // Declared outside the block so that it outlives the event it is registered with and can still
    // be read afterwards.
    KCondition condition(true, false);
    {
        KEvent event(false, true);
        event.AddWaiter(&condition);
    }
    EXPECT_EQ(condition.GetGeneration(), 0u);
}

TEST(WaitForAnyEvent, AnswersTheFirstSetEventInOrder)
{
    KCondition condition(true, false);
    KEvent first(true, false);
    KEvent second(true, false);
    first.AddWaiter(&condition);
    second.AddWaiter(&condition);
    // Both events are set, so the lower index wins. The wait leaves the second event set, which
    // the call after the Reset relies on.
    EXPECT_EQ(WaitForAnyEvent({&first, &second}, &condition), 0u);
    first.Reset();
    EXPECT_EQ(WaitForAnyEvent({&first, &second}, &condition), 1u);
}

TEST(WaitForAnyEvent, IsWokenByAnEventSetOnAnotherThread)
{
    KCondition condition(true, false);
    KEvent idle(false, false);
    KEvent wake(false, false);
    idle.AddWaiter(&condition);
    wake.AddWaiter(&condition);
    std::atomic<bool> waiting{false};
    std::thread setter([&] {
        while (!waiting.load())
            std::this_thread::yield();
        wake.Set();
    });
    // Raised just before the wait, so Set may run before this thread sleeps or after; index 1 is
    // due either way, as idle is never set.
    waiting.store(true);
    EXPECT_EQ(WaitForAnyEvent({&idle, &wake}, &condition), 1u);
    setter.join();
}

TEST(WaitForAnyEvent, SemaphoreReleaseWakesAWaiterThatTakesOneUnit)
{
    KCondition condition(true, false);
    KSemaphore semaphore(0, 10);
    semaphore.AddWaiter(&condition);
    EXPECT_FALSE(semaphore.IsSet());
    // 99 is no index of the one-element list, so a stored 0 can only come from the wait.
    std::atomic<unsigned> index{99};
    std::thread waiter([&] { index.store(WaitForAnyEvent({&semaphore}, &condition)); });
    EXPECT_TRUE(semaphore.Release(2));
    // Joining first makes sure the waiter has taken its unit of the two, so exactly one is left to
    // acquire.
    waiter.join();
    EXPECT_EQ(index.load(), 0u);
    EXPECT_TRUE(semaphore.Acquire(1)) << "one unit was left";
    EXPECT_FALSE(semaphore.Acquire(1));
}

TEST(KCondition, WaitHoldingTheMutexSeesTheNextBroadcast)
{
    KCondition condition(false, false);
    std::atomic<bool> waiting{false};
    // Held from before the thread starts until Wait releases it, so the broadcast cannot fall
    // between raising the flag and going to sleep, where it would be missed.
    condition.Lock();
    std::thread broadcaster([&] {
        while (!waiting.load())
            std::this_thread::yield();
        condition.Broadcast();  // cannot run before the wait has released the mutex
    });
    waiting.store(true);
    condition.Wait();
    condition.Unlock();
    broadcaster.join();
    EXPECT_EQ(condition.GetGeneration(), 1u);
}

TEST(KCondition, TimedWaitEndsWithTheBroadcastOrAfterItsTime)
{
    KCondition condition(true, true);
    condition.Lock();
    std::thread broadcaster([&] { condition.Broadcast(); });  // needs the mutex the wait releases
    // The minute is only an upper bound: true means that the broadcast ended the wait, not the
    // time.
    EXPECT_TRUE(condition.WaitFor(60000));
    condition.Unlock();
    broadcaster.join();

    condition.Lock();
    // The broadcaster has been joined, so nothing can wake this wait and it has to run out. Only a
    // lower bound is checked, because a busy machine may wake the thread late.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(condition.WaitFor(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_FALSE(condition.WaitFor(-5)) << "a negative time does not wait";
    condition.Unlock();
}

// Two threads hand a unit back and forth, so that every round sleeps in
// WaitForAnyEvent and must be woken by the other side: one lost wake-up hangs.
TEST(WaitForAnyEvent, PingPongLosesNoWakeUp)
{
    constexpr int kRounds = 100000;
    KCondition pingCondition(true, false);
    KCondition pongCondition(true, false);
    // With a limit of 1, Release fails if the previous unit has not been taken yet, so the failure
    // count also shows a unit handed over out of turn.
    KSemaphore ping(0, 1);
    KSemaphore pong(0, 1);
    ping.AddWaiter(&pingCondition);
    pong.AddWaiter(&pongCondition);
    std::atomic<int> failures{0};
    std::thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            WaitForAnyEvent({&ping}, &pingCondition);
            if (!pong.Release(1))
                failures.fetch_add(1);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        if (!ping.Release(1))
            failures.fetch_add(1);
        WaitForAnyEvent({&pong}, &pongCondition);
    }
    partner.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(ping.IsSet());
    EXPECT_FALSE(pong.IsSet());
}

// Several producers and consumers share one semaphore; every unit released is
// taken exactly once.
TEST(WaitForAnyEvent, ProducersAndConsumersAccountForEveryUnit)
{
    constexpr int kThreads = 4;
    constexpr int kUnits = 5000;
    // The limit of 4 * 5000 = 20000 holds every unit even if no consumer has run yet, so no
    // Release is refused for lack of room.
    KSemaphore units(0, kThreads * kUnits);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            KCondition condition(true, false);
            units.AddWaiter(&condition);
            for (int i = 0; i < kUnits; ++i) {
                // The return itself means one unit was taken, so no Acquire follows. Consumers
                // take as many units as producers release, so none is left waiting at the end.
                WaitForAnyEvent({&units}, &condition);
                taken.fetch_add(1);
            }
            // The condition lives on this thread's stack and the semaphore outlives it, so it has
            // to be unregistered before the lambda returns.
            units.RemoveWaiter(&condition);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kUnits; ++i)
                units.Release(1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(taken.load(), kThreads * kUnits);
    EXPECT_FALSE(units.IsSet());
}

}  // namespace
