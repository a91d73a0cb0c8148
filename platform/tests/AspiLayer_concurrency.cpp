// The stand-in ASPI layer and the in-process recorder locks used from
// several threads at once: requests on different adapters, a request and a
// new listing of the adapters, and jobs racing for one recorder.
#include "platform/AspiLayer.h"
#include "platform/CompletionEvent.h"
#include "platform/RecorderLocks.h"
#include "testing/platform/FakeRecorderBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Platform;
using namespace Platform::Aspi;

namespace {

// Plain threads hit shared state at the same moment, and the main thread checks the totals only
// after joining them. One test sends 600 inquiries to three fake recorders while another thread
// lists the adapters again; the other lets four threads compete for one recorder lock, round after
// round. Workers make no assertions and only count successes in an atomic.
TEST(AspiLayerConcurrency, RequestsWhileTheAdaptersAreListedAgain)
{
    PlatformTesting::ScopedFakeBackend fake("fake", 3);
    // The low byte is the adapter count, here 3. The threads address adapters 0 to 2, so the test
    // ends here if the listing differs.
    ASSERT_EQ(0x0103u, GetASPI32SupportInfo());
    constexpr int kRequests = 200;
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (uint8_t adapter = 0; adapter < 3; ++adapter) {
        threads.emplace_back([adapter, &completed] {
            for (int i = 0; i < kRequests; ++i) {
                uint8_t reply[56] = {};
                CompletionEvent event;
                SrbExecute srb{};
                srb.header.command = kExecuteScsiCommand;
                srb.header.adapter = adapter;
                srb.header.flags = kFlagDataIn | kFlagEventNotify;
                srb.bufferLength = sizeof(reply);
                srb.buffer = reply;
                srb.senseLength = 32;
                srb.cdbLength = 6;
                srb.cdb[0] = 0x12;
                srb.cdb[4] = 56;
                srb.postProc = &event;
                // The event must already be set when the call returns. The reply is zeroed for
                // each request, so a 5 in byte 0 comes from this one.
                if (SendASPI32Command(&srb) == kCompleted && event.IsSet() && reply[0] == 5)
                    ++completed;
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < 100; ++i)
            GetASPI32SupportInfo();
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(3 * kRequests, completed.load());
    EXPECT_EQ(3 * kRequests, static_cast<int>(fake->commands.size()));
    EXPECT_EQ(3, fake->opens);  // each adapter's link opened once and kept
}

TEST(RecorderLocksConcurrency, OneJobWinsEachRecorder)
{
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> winners{0};
        std::vector<std::thread> jobs;
        for (int j = 0; j < 4; ++j)
            jobs.emplace_back([&winners] {
                if (RecorderLocks::TryTake("/dev/sr9"))
                    ++winners;
            });
        for (std::thread& t : jobs)
            t.join();
        EXPECT_EQ(1, winners.load());
        // The winner keeps the lock until all four have tried. Without this release every later
        // round would count no winner.
        RecorderLocks::Release("/dev/sr9");
    }
}

}  // namespace
