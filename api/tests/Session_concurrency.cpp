// Tear-down against callbacks, jobs and calls on other threads: DeInitialize
// must not hold the session lock while it waits for the event thread, since
// a callback may be inside an export that takes that lock; a job ending
// while the session is torn down must find it alive; and a function running
// on another host thread keeps the session until it returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "testing/support/WaitLimit.h"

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
        qlntest::WaitUntil(gate->changed, lock, [&] { return gate->tearingDown; });
    }
    int count = 0;
    gate->exportResult = GetActiveDevicesCount(&count);
}

TEST(SessionConcurrencyTest, DeInitializeWhileACallbackCallsAnExport)
{
    apitest::HostRig rig;
    rig.Start();
    Gate gate;
    ASSERT_EQ(0, SetInfoTextEventCallback(&CallIntoTheSession, 0, &gate));
    NewSDK::GetQuillon()->GetCallBacks()->QueueInfoText(KString("go"), 0);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(qlntest::WaitUntil(gate.changed, lock, [&] { return gate.inCallback; }));
        gate.tearingDown = true;
        gate.changed.notify_all();
    }
    EXPECT_EQ(0, DeInitialize());  // a deadlock here hangs the test
    EXPECT_EQ(0, gate.exportResult.load());
}

TEST(SessionConcurrencyTest, JobsEndingDuringTearDown)
{
    for (int round = 0; round < 20; ++round) {
        apitest::HostRig rig;
        rig.StartObject();
        rig.drive->InsertMedium(Testing::MediumKind::CdR);
        auto control = std::make_shared<apitest::BlockingTask::Control>();
        ASSERT_EQ(0, apitest::StartBlockingJob(*rig, control));
        std::thread releaser([&] { control->Release(); });
        EXPECT_EQ(0, rig->Shutdown());
        releaser.join();
        EXPECT_FALSE(rig->IsBusy());
    }
}

// A task freed slowly, as a grab's encoder is.
class SlowlyFreedTask : public apitest::BlockingTask {
public:
    SlowlyFreedTask(std::shared_ptr<Control> control, std::atomic<bool>& freed)
        : BlockingTask(std::move(control)), freed_(freed)
    {
    }
    ~SlowlyFreedTask() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        freed_.store(true);
    }

private:
    std::atomic<bool>& freed_;
};

// A job that has told its end may still be freeing its tasks: the session is
// shut down only once they are freed, so nothing a task holds (objects of a
// library unloaded at exit) outlives it.
TEST(SessionConcurrencyTest, ShutdownWaitsUntilAFinishedJobHasFreedItsTasks)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    auto control = std::make_shared<apitest::BlockingTask::Control>();
    std::atomic<bool> freed{false};
    auto list = std::make_unique<TaskList>(false, false, rig->GetCallBacks());
    list->AddTask(new SlowlyFreedTask(control, freed));
    std::unique_ptr<DrvLib::MMDevice> recorder(rig->GetDeviceManager()->OpenBurnDevices());
    ASSERT_EQ(0, rig->StartJob(std::move(recorder), std::move(list)));
    ASSERT_TRUE(control->WaitUntilRunning());
    control->Release();
    const auto until = std::chrono::steady_clock::now() + qlntest::kWaitLimit;
    while (rig->IsBusy() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_FALSE(rig->IsBusy());
    EXPECT_EQ(0, rig->Shutdown());
    EXPECT_TRUE(freed.load());
}

// A GetText callback that keeps the call (on the host thread that asked)
// until the test lets it go, then lets the library answer.
using HeldCall = qlntest::Gate;

int HoldText(int, char*, int*, void* data)
{
    static_cast<HeldCall*>(data)->Pass();
    return Result::UnknownTextId;
}

// DeInitialize on one thread while another is inside GetText: calls made after
// it began answer Result::NotAllowed (1), but the session is freed only once
// GetText has returned, with its text.
TEST(SessionConcurrencyTest, DeInitializeWaitsForAFunctionOnAnotherThread)
{
    apitest::HostRig rig;
    rig.Start();
    HeldCall held;
    ASSERT_EQ(0, SetGetTextEventCallback(&HoldText, &held));
    char text[64] = {};
    int textResult = -1;
    std::thread asking([&] {
        int length = sizeof text;
        textResult = GetText(Result::AbortedByUser, text, &length);
    });
    ASSERT_TRUE(held.WaitUntilReached());
    std::atomic<int> deInitialized{-1};
    std::thread ending([&] { deInitialized = DeInitialize(); });
    // New calls are refused once the tear-down has begun.
    int count = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetActiveDevicesCount(&count) != Result::NotAllowed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Result::NotAllowed, GetActiveDevicesCount(&count));
    EXPECT_EQ(-1, deInitialized.load());  // still waiting for GetText
    held.Open();
    asking.join();
    ending.join();
    EXPECT_EQ(0, textResult);
    EXPECT_STREQ("Operation aborted by user", text);
    EXPECT_EQ(0, deInitialized.load());
    EXPECT_EQ(nullptr, NewSDK::GetQuillon());
}

// Host threads that keep calling functions (the recorder registry, the
// project, the options, texts, callbacks) while the session starts and ends
// again and again: every call answers as with a session or
// Result::NotAllowed (1) as without.
TEST(SessionConcurrencyTest, FunctionsOnOtherThreadsWhileSessionsStartAndEnd)
{
    apitest::HostRig rig;  // its recorder; the test starts and ends the sessions
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> unexpected{0};
    const auto expect = [&](int result) {
        if (result != 0 && result != Result::NotAllowed)
            ++unexpected;
        ++calls;
    };
    const auto caller = [&] {
        while (!stop.load()) {
            int count = 0;
            expect(GetActiveDevicesCount(&count));
            char rows[50 * 8];
            count = 8;
            expect(GetDevices(rows, &count, 0));
            int type = 0;
            expect(GetProjectType(&type));
            ProjectOptions options;
            expect(GetOptions(&options));
            char text[64];
            int length = sizeof text;
            expect(GetText(Result::NotAllowed, text, &length));
            expect(SetBurnDevice('D'));
            void* userData = nullptr;
            GetProcessEventCallback(&userData);
        }
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back(caller);
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(0, Initialize("concurrency", 0, 0));
        const int before = calls.load();
        while (calls.load() < before + 20)
            std::this_thread::yield();
        EXPECT_EQ(0, DeInitialize());
    }
    stop = true;
    for (std::thread& thread : callers)
        thread.join();
    EXPECT_EQ(0, unexpected.load());
}

}  // namespace
