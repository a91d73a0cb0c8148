// A burn that the host stops while the job, its write task and its cacher
// run on their own threads: Abort ends it with its own report, and
// DeInitialize aborts it, waits for it and frees the session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "foundation/ResultCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// What the host receives; waits are bounded so that a fault fails the test
// instead of hanging it.
struct Host {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::string burnError;
    bool progressed = false;
    bool jobDone = false;

    template <typename Predicate>
    bool WaitFor(Predicate predicate)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(2), predicate);
    }
};

void OnProcess(float percent, float, float, double, double, void* data)
{
    auto* host = static_cast<Host*>(data);
    std::lock_guard<std::mutex> lock(host->mutex);
    if (percent > 0.0f)
        host->progressed = true;
    host->changed.notify_all();
}

void OnBurnDone(const char* error, void* data)
{
    auto* host = static_cast<Host*>(data);
    std::lock_guard<std::mutex> lock(host->mutex);
    host->events.emplace_back("BurnDone");
    host->burnError = error != nullptr ? error : "";
}

void OnJobDone(void* data)
{
    auto* host = static_cast<Host*>(data);
    std::lock_guard<std::mutex> lock(host->mutex);
    host->events.emplace_back("JobDone");
    host->jobDone = true;
    host->changed.notify_all();
}

struct BurnConcurrencyTest : ::testing::Test {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>();
    ScratchDir scratch;
    const fs::path folder = scratch.Path();
    Host host;

    void SetUp() override
    {
        // Enough data that the burn is still writing when the host stops it.
        std::string block(1 << 20, '\0');
        for (int file = 0; file < 4; ++file) {
            std::ofstream out(folder / ("part" + std::to_string(file) + ".bin"), std::ios::binary);
            for (int megabyte = 0; megabyte < 8; ++megabyte) {
                std::memset(block.data(), 'a' + file + megabyte, block.size());
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        backend->Add(drive);
        drive->InsertMedium(Testing::MediumKind::DvdPlusR);
        ASSERT_EQ(0, Initialize("concurrency", 0, 0));
        ASSERT_EQ(0, SetProcessEventCallback(&OnProcess, &host));
        ASSERT_EQ(0, SetBurnDoneEventCallback(&OnBurnDone, &host));
        ASSERT_EQ(0, SetJobDoneEventCallback(&OnJobDone, &host));
    }
    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }

    void StartBurn()
    {
        AddDirParams params;
        std::memset(&params, 0, sizeof params);
        const std::string source = folder.string();
        params.SourcePath = source.c_str();
        params.Destination = "\\";
        params.Attributes = 0x37;
        params.Recursive = 1;
        ASSERT_EQ(0, AddDir(params));
        ProjectOptions options;
        ASSERT_EQ(0, GetOptions(&options));
        options.EjectAfterBurn = 0;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, Prepare());
        ASSERT_EQ(0, Burn());
    }
};

TEST_F(BurnConcurrencyTest, AbortEndsTheBurnWithItsReportAndJobDoneLast)
{
    StartBurn();
    ASSERT_TRUE(host.WaitFor([&] { return host.progressed; }));
    EXPECT_EQ(0, Abort());
    ASSERT_TRUE(host.WaitFor([&] { return host.jobDone; }));
    char aborted[256];
    int length = sizeof aborted;
    ASSERT_EQ(0, GetText(138, aborted, &length));
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), host.events);
    EXPECT_EQ(aborted, host.burnError);
    EXPECT_EQ(Result::NotAllowed, Abort());  // no job any more
}

TEST_F(BurnConcurrencyTest, DeInitializeDuringABurnAbortsAndWaitsForIt)
{
    StartBurn();
    ASSERT_TRUE(host.WaitFor([&] { return host.progressed; }));
    EXPECT_EQ(0, DeInitialize());
    EXPECT_EQ(nullptr, NewSDK::GetQuillon());
    // The library starts afresh and the recorder is free again.
    ASSERT_EQ(0, Initialize("again", 0, 0));
    drive->RemoveMedium();
    drive->InsertMedium(Testing::MediumKind::CdR);
    EXPECT_EQ(Result::DiscNotErasable, Erase(1, 0));  // answered by the recorder: a CD-R is not erasable
}

}  // namespace
