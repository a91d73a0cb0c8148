#include "foundation/KMutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(KMutex, RecursiveKindsMayBeLockedAgainByTheirOwner)
{
    KCriticalSection section;
    KMutex recursive(true);
    KScopedLock outer(section);
    KScopedLock inner(section);
    recursive.Lock();
    recursive.Lock();
    recursive.Unlock();
    recursive.Unlock();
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
