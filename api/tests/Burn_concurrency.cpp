// A burn that the host stops while the job, its write task and its cacher
// run on their own threads: Abort ends it with its own report, and
// DeInitialize aborts it, waits for it and frees the session.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"

namespace {

namespace fs = std::filesystem;

struct BurnConcurrencyTest : apitest::HostTest {
    const fs::path folder = dir.Path();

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
        drive->InsertMedium(Testing::MediumKind::DvdPlusR);
        Start();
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
    ASSERT_TRUE(events.WaitForProgress());
    EXPECT_EQ(0, Abort());
    ASSERT_TRUE(events.WaitForJobs(1));
    char aborted[256];
    int length = sizeof aborted;
    ASSERT_EQ(0, GetText(138, aborted, &length));
    EXPECT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), events.Names());
    EXPECT_EQ(aborted, events.LastError());
    EXPECT_EQ(Result::NotAllowed, Abort());  // no job any more
}

TEST_F(BurnConcurrencyTest, DeInitializeDuringABurnAbortsAndWaitsForIt)
{
    StartBurn();
    ASSERT_TRUE(events.WaitForProgress());
    EXPECT_EQ(0, DeInitialize());
    EXPECT_EQ(nullptr, NewSDK::GetQuillon());
    // The library starts afresh and the recorder is free again.
    ASSERT_EQ(0, Initialize("again", 0, 0));
    drive->RemoveMedium();
    drive->InsertMedium(Testing::MediumKind::CdR);
    EXPECT_EQ(Result::DiscNotErasable, Erase(1, 0));  // answered by the recorder: a CD-R is not erasable
}

}  // namespace
