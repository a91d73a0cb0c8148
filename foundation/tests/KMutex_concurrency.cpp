#include "foundation/KMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The owner may lock a recursive kind again (a deadlock here ends at the test
// deadline); another thread gets it only after the last Unlock.
TEST(KMutex, RecursiveKindsMayBeLockedAgainByTheirOwner)
{
    KCriticalSection section;
    KMutex recursive(true);
    KCriticalSection* locks[] = {&section, &recursive};
    for (KCriticalSection* lock : locks) {
        lock->Lock();
        lock->Lock();
        lock->Unlock();
        std::atomic<bool> released{false};
        std::atomic<bool> entered{false};
        std::atomic<bool> enteredWhileHeld{false};
        std::thread other([&] {
            KScopedLock guard(*lock);
            enteredWhileHeld.store(!released.load());
            entered.store(true);
        });
        // Time for the other thread to get in, were one Unlock of two enough.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered.load()) << "one Unlock of two let another thread in";
        released.store(true);
        lock->Unlock();
        other.join();
        EXPECT_TRUE(entered.load());
        EXPECT_FALSE(enteredWhileHeld.load());
    }
}

// Increments that are not atomic stay exact only under mutual exclusion
// (ThreadSanitizer also reports a race if the locks do not exclude).
TEST(KMutex, EveryKindExcludesOtherThreads)
{
    KCriticalSection section;
    KMutex normal;
    KMutex recursive(true);
    KLockedFlag flag;
    KCriticalSection* locks[] = {&section, &normal, &recursive};
    for (KCriticalSection* lock : locks) {
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 10000; ++i) {
                    KScopedLock guard(*lock);
                    ++counter;
                    flag.Set(!flag.Get());
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(counter, 40000);
    }
    EXPECT_FALSE(flag.Get()) << "an even number of flips";
}

}  // namespace
