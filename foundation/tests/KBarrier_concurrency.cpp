#include "foundation/KBarrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each caller counts its arrival before waiting; whoever leaves round r must
// see all 3 * (r + 1) arrivals, so nobody is released early and the rounds
// stay apart.
TEST(KBarrier, ReleasesARoundOnlyWhenAllHaveArrived)
{
    constexpr int kParties = 3;
    constexpr int kRounds = 500;
    KBarrier barrier(kParties);
    std::atomic<int> arrivals{0};
    std::atomic<int> early{0};
    std::atomic<int> nonZero{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kParties; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                arrivals.fetch_add(1);
                if (barrier.Wait() != 0)
                    nonZero.fetch_add(1);
                if (arrivals.load() < kParties * (round + 1))
                    early.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(nonZero.load(), 0);
    EXPECT_EQ(arrivals.load(), kParties * kRounds);
}

TEST(KBarrier, PartyOfOneNeverBlocks)
{
    KBarrier one(1);
    KBarrier none(0);
    EXPECT_EQ(one.Wait(), 0);
    EXPECT_EQ(one.Wait(), 0);
    EXPECT_EQ(none.Wait(), 0);
}

}  // namespace
