// The multi-recorder device: how it merges its members' answers, whom it
// blames for a failure, and its identity.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "devices/image/DVDImageDevice.h"
#include "devices/multi/MultiDevice.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/SenseCode.h"
#include "devices/tests/ScriptedMember.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"

namespace {

using DrvLib::MultiDevice;
using qlntest::ScriptedMember;

struct Composite {
    MultiDevice device;
    std::vector<ScriptedMember*> members;

    explicit Composite(std::size_t count)
    {
        const char* paths[] = {"D:", "E:", "F:"};
        for (std::size_t i = 0; i < count; ++i) {
            members.push_back(new ScriptedMember(paths[i]));
            device.AddDevice(members.back());
        }
    }
    ScriptedMember& operator[](std::size_t i) { return *members[i]; }
    int ResultCode() { return SenseToErrorCode(SenseCode(device.GetSenseData())); }
};

TEST(MultiDevice, MediumTypesMergeOrDisagree)
{
    struct Case {
        std::uint8_t first, second;
        std::uint8_t expected;
        int code;            // result code of the sense afterwards
        const char* blamed;  // GetName afterwards
    } cases[] = {
            {MediumType::kCDR, MediumType::kCDRW, MediumType::kCDR, 200, ""},
            {MediumType::kCDRW, MediumType::kCDR, MediumType::kCDR, 200, ""},
            {MediumType::kDVDPlusR, MediumType::kDVDPlusR, MediumType::kDVDPlusR, 200, ""},
            {MediumType::kDVDPlusR, MediumType::kDVDR, MediumType::kUnknown, 457, ""},
            {MediumType::kCDR, MediumType::kDVDR, MediumType::kUnknown, 457, ""},
            {MediumType::kDVDPlusR, MediumType::kUnknown, MediumType::kUnknown, 200, "E:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
        Composite multi(2);
        multi[0].medium = MediumType(c.first);
        multi[1].medium = MediumType(c.second);
        EXPECT_EQ(c.expected, multi.device.GetMediumType().GetCode());
        EXPECT_EQ(c.code, multi.ResultCode());
        EXPECT_EQ(c.blamed, multi.device.GetName().ToUtf8());
        EXPECT_EQ("", multi.device.GetName().ToUtf8());  // named once
    }
}

TEST(MultiDevice, ReadsMustAgree)
{
    Composite multi(2);
    std::uint8_t data[2048];
    DrvLib::CommandBuffer buffer(data, sizeof data);
    EXPECT_TRUE(multi.device.Read10(16, 1, &buffer));
    EXPECT_EQ(0x5A, data[100]);

    // Different data: the composite's own sense, nobody to blame.
    multi[1].sector[100] = 0x00;
    EXPECT_FALSE(multi.device.Read10(16, 1, &buffer));
    EXPECT_EQ(457, multi.ResultCode());
    EXPECT_EQ("", multi.device.GetName().ToUtf8());

    // A read that fails on the second drive: its sense and its name, once.
    multi[1].readFails = true;
    EXPECT_FALSE(multi.device.Read10(16, 1, &buffer));
    EXPECT_EQ(SenseToErrorCode(SenseCode(3, 0x11, 0)), multi.ResultCode());
    EXPECT_EQ("E:", multi.device.GetName().ToUtf8());
    EXPECT_EQ("", multi.device.GetName().ToUtf8());

    // Nothing to read into: nothing is asked.
    DrvLib::CommandBuffer empty;
    EXPECT_TRUE(multi.device.Read10(16, 1, &empty));
}

TEST(MultiDevice, WriteSpeedsAreTheCommonOnes)
{
    struct Case {
        std::vector<std::uint32_t> first, second;
        std::vector<std::uint32_t> common;
        std::uint32_t maximum;  // 0: GetMaxWriteSpeed fails with Result::SenseInvalidWriteSpeed (458)
    } cases[] = {
            {{1764, 3528, 7056}, {1765, 3528}, {1764, 3528}, 3528},
            {{1385, 2770}, {5540, 11080}, {}, 0},
            // A member that cannot tell its speeds takes no part.
            {{1385, 2770}, {0xFFFFFFFF}, {1385, 2770}, 2770},
    };
    for (const Case& c : cases) {
        Composite multi(2);
        multi[0].writeSpeeds = c.first;
        multi[1].writeSpeeds = c.second;
        SpeedSet speeds;
        ASSERT_TRUE(multi.device.GetWriteSpeeds(speeds));
        std::vector<std::uint32_t> values;
        for (Speed s : speeds)
            values.push_back(s.GetValue());
        EXPECT_EQ(c.common, values);
        std::uint32_t maximum = 0;
        EXPECT_EQ(c.maximum != 0, multi.device.GetMaxWriteSpeed(&maximum));
        if (c.maximum != 0) {
            EXPECT_EQ(c.maximum, maximum);
        } else {
            EXPECT_EQ(0xFFFFFFFFu, maximum);
            EXPECT_EQ(458, multi.ResultCode());
        }
    }
}

TEST(MultiDevice, DiscInformationMergesFieldByField)
{
    struct Case {
        std::uint8_t first, second;  // byte 2: status, last session state, erasable
        std::uint8_t merged;
    } cases[] = {
            {0x01, 0x00, 0x00},  // incomplete and empty: empty
            {0x01, 0x02, 0x02},  // incomplete and complete: complete
            {0x1E, 0x15, 0x1E},  // complete and incomplete, last sessions 3 and 1, both erasable
            {0x1D, 0x05, 0x0D},  // both incomplete, last sessions 3 and 1, one erasable
    };
    for (const Case& c : cases) {
        Composite multi(2);
        for (std::size_t i = 0; i < 2; ++i) {
            std::uint8_t* d = multi[i].disc;
            d[2] = i == 0 ? c.first : c.second;
            d[4] = i == 0 ? 3 : 2;  // sessions
            const std::uint32_t leadIn = i == 0 ? 0x00611A42 : 0x00611A40;
            std::memcpy(d + 16, &leadIn, 4);
            d[12] = 0x77;
        }
        std::uint8_t merged[DrvLib::kDiscInformationSize];
        ASSERT_TRUE(multi.device.ReadDiscInformation(merged));
        EXPECT_EQ(c.merged, merged[2]) << int(c.first) << " + " << int(c.second);
        EXPECT_EQ(2, merged[4]);
        EXPECT_EQ(0, merged[12]);
        std::uint32_t leadIn = 0;
        std::memcpy(&leadIn, merged + 16, 4);
        EXPECT_EQ(0x00611A40u, leadIn);
    }
}

TEST(MultiDevice, TrackInformationMustDescribeTheSameTrack)
{
    Composite multi(2);
    for (std::size_t i = 0; i < 2; ++i) {
        multi[i].track[2] = 1;
        multi[i].track[3] = 1;
        const std::uint32_t freeBlocks = i == 0 ? 1000 : 900;
        std::memcpy(multi[i].track + 16, &freeBlocks, 4);
    }
    std::uint8_t info[DrvLib::kTrackInformationSize];
    ASSERT_TRUE(multi.device.ReadTrackInformation(1, info, 1));
    std::uint32_t freeBlocks = 0;
    std::memcpy(&freeBlocks, info + 16, 4);
    EXPECT_EQ(900u, freeBlocks);

    const std::uint32_t otherStart = 16;
    std::memcpy(multi[1].track + 8, &otherStart, 4);
    EXPECT_FALSE(multi.device.ReadTrackInformation(1, info, 1));
    EXPECT_EQ(457, multi.ResultCode());
}

TEST(MultiDevice, RequestSenseReportsTheLeastAdvancedMember)
{
    Composite multi(3);
    const std::uint16_t progress[] = {0x8000, 0x2000, 0x4000};
    for (std::size_t i = 0; i < 3; ++i) {
        multi[i].senseAnswer[15] = 0x80;
        multi[i].senseAnswer[16] = static_cast<std::uint8_t>(progress[i] >> 8);
        multi[i].senseAnswer[17] = static_cast<std::uint8_t>(progress[i]);
    }
    multi[2].senseAnswer[2] = 0x02;
    multi[2].senseAnswer[12] = 0x04;
    multi[2].senseAnswer[13] = 0x07;
    std::uint8_t sense[DrvLib::kRequestSenseSize];
    ASSERT_TRUE(multi.device.RequestSense(sense));
    EXPECT_EQ(0x20, sense[16]);
    EXPECT_EQ(0x02, sense[2]);
    EXPECT_EQ(0x04, sense[12]);
    EXPECT_EQ(0x07, sense[13]);
}

TEST(MultiDevice, IdentityAndOwnAnswers)
{
    Composite multi(2);
    EXPECT_EQ("D:E:", multi.device.GetDeviceInfo().path.ToUtf8());
    EXPECT_STREQ("MultiDevice", multi.device.GetDeviceInfo().product);

    std::uint8_t inquiry[DrvLib::kInquirySize];
    ASSERT_TRUE(multi.device.Inquiry(inquiry));
    EXPECT_EQ(0, std::memcmp(inquiry + 8, "BS\0\0", 4));
    EXPECT_STREQ("MultiDevice", reinterpret_cast<const char*>(inquiry + 16));
    EXPECT_STREQ("1.0", reinterpret_cast<const char*>(inquiry + 32));

    EXPECT_TRUE(multi.device.StartStopUnit(true));
    EXPECT_TRUE(multi[0].commands.empty());
    EXPECT_TRUE(multi[1].commands.empty());
    // Without a writer each member flushes its own cache; a refusal blames
    // the member.
    EXPECT_TRUE(multi.device.FlushCache(1000, false));
    EXPECT_EQ(std::vector<std::uint32_t>{1000}, multi[0].flushTimeouts);
    EXPECT_EQ(std::vector<std::uint32_t>{1000}, multi[1].flushTimeouts);
    multi[1].flushFails = true;
    EXPECT_FALSE(multi.device.FlushCache(1000, false));
    EXPECT_EQ("E:", multi.device.GetName().ToUtf8());
}

// The end of a job: what the writer still holds reaches every member first,
// then every member completes, also after another failed, which is blamed.
TEST(MultiDevice, EveryMemberCompletesAndTheFirstFailureIsBlamed)
{
    Composite multi(3);
    const int writeError = SenseToErrorCode(SenseCode(3, 0x0C, 0));
    multi[1].completeAnswer = writeError;
    multi[2].completeAnswer = SenseToErrorCode(SenseCode(3, 0x11, 0));
    std::vector<std::uint8_t> block(2 * 2048, 0x33);
    DrvLib::CommandBuffer buffer(block.data(), static_cast<std::uint32_t>(block.size()));
    ASSERT_TRUE(multi.device.Write10(0, 2, &buffer));

    EXPECT_EQ(writeError, multi.device.CompleteWriting());
    EXPECT_EQ("E:", multi.device.GetName().ToUtf8());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(1u, multi[i].writes.size()) << i;
        EXPECT_EQ(1u, multi[i].flushTimeouts.size()) << i;
        EXPECT_EQ(1, multi[i].completions) << i;
    }
    multi.device.DiscardWriting();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(1, multi[i].discards) << i;
}

// A set whose member refuses exclusive use does not begin: the members
// before it give back what they took, the last first (the image recorder
// "#" first in the set removes the new image it made, so that the next burn
// to the path finds nothing there), the member is blamed, and the members
// after it are not asked.
TEST(MultiDevice, ASetThatDoesNotBeginGivesBackWhatItsMembersTook)
{
    ScratchDir scratch;
    const KString path(scratch.Path("set.iso").c_str());
    MultiDevice device;
    auto* image = new DrvLib::DVDImageDevice(path, true);
    image->SetWrittenByJobs(true);
    device.AddDevice(image);
    std::vector<ScriptedMember*> members;
    for (const char* name : {"D:", "E:", "F:"}) {
        members.push_back(new ScriptedMember(name));
        device.AddDevice(members.back());
    }
    members[1]->exclusiveAnswer = Result::DeviceLocked;
    EXPECT_EQ(Result::DeviceLocked, device.PrepareExclusiveUse());
    EXPECT_EQ("E:", device.GetName().ToUtf8());
    EXPECT_FALSE(std::filesystem::exists(path.ToUtf8()));
    const int asked[][3] = {{1, 1, 1}, {1, 0, 0}, {0, 0, 0}};  // takes, ends, discards
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(asked[i][0], members[i]->exclusiveTakes) << i;
        EXPECT_EQ(asked[i][1], members[i]->exclusiveEnds) << i;
        EXPECT_EQ(asked[i][2], members[i]->discards) << i;
    }
    DrvLib::DVDImageDevice next(path, true);
    next.SetWrittenByJobs(true);
    EXPECT_EQ(0, next.PrepareExclusiveUse());
}

// Outputs that a single recorder lets its caller leave out (null) may be left
// out of the composite's answers too; the members' answers still merge.
TEST(MultiDevice, OutputsASingleRecorderAllowsToBeNullMayBeNull)
{
    Composite multi(3);
    for (ScriptedMember* member : multi.members) {
        // Every mode page asked for, behind an 8-byte header; capacities.
        member->respond = [](const qlntest::RecordedCommand& c) {
            std::vector<std::uint8_t> reply(8 + 56, 0);
            if (c.opcode() == 0x5A) {
                reply[8] = c.cdb[2] & 0x3F;
                reply[9] = 54;
            }
            return qlntest::Reply::Data(reply);
        };
    }
    std::uint32_t first = 0, second = 0;
    std::uint8_t type = 0;
    EXPECT_TRUE(multi.device.GetFormatCapacity(nullptr, nullptr, nullptr));
    EXPECT_TRUE(multi.device.GetFormatCapacity(&first, nullptr, &type));
    EXPECT_TRUE(multi.device.ReadCapacity(nullptr, nullptr));
    EXPECT_TRUE(multi.device.ReadCapacity(&first, nullptr));
    EXPECT_TRUE(multi.device.ReadBufferCapacity(nullptr, nullptr));
    EXPECT_TRUE(multi.device.ReadBufferCapacity(nullptr, &second));
    EXPECT_TRUE(multi.device.GetMaxReadSpeed(nullptr));
    EXPECT_TRUE(multi.device.GetCurrentReadSpeed(nullptr));
    EXPECT_TRUE(multi.device.GetCurrentWriteSpeed(nullptr));
    EXPECT_TRUE(multi.device.GetWriteParams(nullptr));
    EXPECT_TRUE(multi.device.GetErrorRecoveryParams(nullptr));

    // While the writer runs, the buffer is its ring.
    std::vector<std::uint8_t> block(2048, 0x33);
    DrvLib::CommandBuffer buffer(block.data(), static_cast<std::uint32_t>(block.size()));
    ASSERT_TRUE(multi.device.Write10(0, 1, &buffer));
    EXPECT_TRUE(multi.device.ReadBufferCapacity(nullptr, nullptr));
    EXPECT_TRUE(multi.device.ReadBufferCapacity(&first, nullptr));
    EXPECT_EQ(32u * 65536u, first);
    EXPECT_TRUE(multi.device.FlushCache(0, false));

    // What every member refuses, the composite refuses, naming the first.
    EXPECT_FALSE(multi.device.SetWriteParams(nullptr));
    EXPECT_EQ("D:", multi.device.GetName().ToUtf8());
    EXPECT_FALSE(multi.device.GetCDDVDCapabilities(nullptr));
    EXPECT_EQ("D:", multi.device.GetName().ToUtf8());
}

TEST(MultiDevice, AllMembersHoldDVDMinusRW)
{
    ScriptedMember single("D:");
    single.medium = MediumType(MediumType::kDVDRWRestricted);
    EXPECT_FALSE(DrvLib::AllMembersHoldDVDMinusRW(single));

    Composite empty(0);
    EXPECT_TRUE(DrvLib::AllMembersHoldDVDMinusRW(empty.device));

    Composite multi(2);
    multi[0].medium = MediumType(MediumType::kDVDRWRestricted);
    multi[1].medium = MediumType(MediumType::kDVDRWSequential);
    EXPECT_TRUE(DrvLib::AllMembersHoldDVDMinusRW(multi.device));
    multi[1].medium = MediumType(MediumType::kDVDRW);
    EXPECT_FALSE(DrvLib::AllMembersHoldDVDMinusRW(multi.device));
}

}  // namespace
