// Tear-down against callbacks and jobs on other threads: DeInitialize must
// not hold the session lock while it waits for the event thread, since a
// callback may be inside an export that takes that lock; and a job ending
// while the session is torn down must find it alive.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/SessionTestSupport.h"

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool inCallback = false;
    bool tearingDown = false;
    std::atomic<int> exportResult{-1};
};

// Waits until the main thread is about to tear down, then calls an export
// that takes the session lock.
void CallIntoTheSession(const char*, int, void* data)
{
    auto* gate = static_cast<Gate*>(data);
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->inCallback = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->tearingDown; });
    }
    int count = 0;
    gate->exportResult = GetActiveDevicesCount(&count);
}

TEST(SessionConcurrencyTest, DeInitializeWhileACallbackCallsAnExport)
{
    Testing::ScopedRecorderBackend backend;
    backend->Add(std::make_shared<Testing::EmulatedRecorder>());
    ASSERT_EQ(0, Initialize("concurrency", 0, 0));
    Gate gate;
    ASSERT_EQ(0, SetInfoTextEventCallback(&CallIntoTheSession, 0, &gate));
    NewSDK::GetQuillon()->GetCallBacks()->QueueInfoText(KString("go"), 0);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.inCallback; });
        gate.tearingDown = true;
        gate.changed.notify_all();
    }
    EXPECT_EQ(0, DeInitialize());  // a deadlock here hangs the test
    EXPECT_EQ(0, gate.exportResult.load());
}

TEST(SessionConcurrencyTest, JobsEndingDuringTearDown)
{
    for (int round = 0; round < 20; ++round) {
        apitest::SessionRig rig;
        rig.drive->InsertMedium(Testing::MediumKind::CdR);
        auto control = std::make_shared<apitest::BlockingTask::Control>();
        ASSERT_EQ(0, apitest::StartBlockingJob(*rig, control));
        std::thread releaser([&] { control->Release(); });
        EXPECT_EQ(0, rig->Shutdown());
        releaser.join();
        EXPECT_FALSE(rig->IsBusy());
    }
}

}  // namespace
