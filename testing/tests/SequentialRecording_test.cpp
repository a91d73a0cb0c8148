// Scripted sessions on write-once media: the next writable address after
// every write and close, a CD track at the end of the medium, and refused
// writes at wrong addresses.
#include "testing/tests/RecorderScript.h"

#include <gtest/gtest.h>

#include <vector>

namespace Testing {
namespace {

std::vector<uint8_t> Pattern(size_t sectors, uint8_t seed)
{
    std::vector<uint8_t> data(sectors * 2048);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

struct SessionCase {
    const char* name;
    MediumKind kind;
    int64_t afterCloseTrack;    // NWA after 100 blocks and CLOSE TRACK
    int64_t afterCloseSession;  // NWA after 50 more blocks and CLOSE SESSION
    uint8_t finalizeFunction;   // CLOSE function that ends the disc
};

class SequentialSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SequentialSession, ReportsNextWritableAddressAfterEachWriteAndClose)
{
    const SessionCase& c = GetParam();
    EmulatedRecorder recorder;
    recorder.SetStrict(true);
    recorder.InsertMedium(c.kind);
    RecorderScript s(recorder);
    if (c.kind == MediumKind::CdR) {  // keep the disc open after the session
        ASSERT_TRUE(s.SetWritePage([](uint8_t* p) { p[3] = 0xC4; }).Succeeded());
    }

    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 0) << "blank";
    EXPECT_EQ(s.NextWritable(), 0);

    const std::vector<uint8_t> first = Pattern(100, 1);
    ASSERT_TRUE(s.Write10(0, 100, first.data()).Succeeded());
    EXPECT_EQ(s.NextWritable(), 100);

    // The same address again is no longer writable.
    Platform::ScsiOutcome refused = s.Write10(0, 1, first.data());
    EXPECT_EQ(SenseText(refused), "4/0/2 05/21/02");
    EXPECT_EQ(s.NextWritable(), 100);

    ASSERT_TRUE(s.Close(1, 0xFF).Succeeded());
    EXPECT_EQ(s.NextWritable(), c.afterCloseTrack);
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 1) << "incomplete";
    EXPECT_EQ((info[2] >> 2) & 0x03, 1) << "last session incomplete";

    const std::vector<uint8_t> second = Pattern(50, 2);
    ASSERT_TRUE(s.Write10(static_cast<int32_t>(c.afterCloseTrack), 50, second.data()).Succeeded());
    EXPECT_EQ(s.NextWritable(), c.afterCloseTrack + 50);

    ASSERT_TRUE(s.Close(2).Succeeded());
    EXPECT_EQ(s.NextWritable(), c.afterCloseSession);
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 1) << "appendable";
    EXPECT_EQ((info[2] >> 2) & 0x03, 0) << "the new session is empty";
    EXPECT_EQ(info[4], 2) << "sessions";
    EXPECT_EQ(info[6], 3) << "last track: the invisible track 3";

    ASSERT_TRUE(s.Write10(static_cast<int32_t>(c.afterCloseSession), 10, first.data()).Succeeded());
    if (c.kind == MediumKind::CdR) {
        ASSERT_TRUE(s.SetWritePage([](uint8_t* p) { p[3] = 0x04; }).Succeeded());
    }
    ASSERT_TRUE(s.Close(c.finalizeFunction).Succeeded());
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 2) << "complete";
    EXPECT_EQ(s.NextWritable(), -1) << "no invisible track on a closed disc";
    EXPECT_EQ(SenseText(s.Write10(static_cast<int32_t>(c.afterCloseSession) + 10, 1, first.data())), "4/0/2 05/21/02");

    // The data reads back where it was written.
    std::vector<uint8_t> back(50 * 2048);
    ASSERT_TRUE(s.Read10(static_cast<int32_t>(c.afterCloseTrack), 50, back.data()).Succeeded());
    EXPECT_EQ(back, second);
    std::vector<uint8_t> toc;
    ASSERT_TRUE(s.ReadToc(0, false, 0, toc).Succeeded());
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], 3);
    EXPECT_EQ(LoadBE32(&toc[4 + 8 + 4]), c.afterCloseTrack) << "track 2 start in the TOC";
    EXPECT_TRUE(recorder.GetStrictViolations().empty());
}

// CD: 2 run-out blocks and a 150-block pregap after a track (100 + 2 + 150);
// 50 more blocks and their run-out end at 304, then the first session's 6750
// lead-out, 4500 lead-in and 150 pregap. DVD+R: 16-block alignment and an
// 8192-block border. BD-R: 32-block clusters, no gap.
INSTANTIATE_TEST_SUITE_P(Media, SequentialSession,
                         ::testing::Values(SessionCase{"CdR", MediumKind::CdR, 252, 304 + 11400, 2},
                                           SessionCase{"DvdPlusR", MediumKind::DvdPlusR, 112, 8368, 5},
                                           SessionCase{"BdR", MediumKind::BdR, 128, 192, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A CD track written track at once up to the end of the medium: its data
// end two blocks before the last possible start of the lead-out, where its
// run-out ends (a block more is beyond the medium); the session then has no
// room for another track but stays open, and closing it puts the lead-out
// at the capacity.
TEST(SequentialRecording, ACdTrackAtTheEndOfTheMediumLeavesRoomForItsRunOutAndItsSessionCloses)
{
    constexpr int32_t kCapacity = 1000;
    EmulatedRecorder recorder;
    recorder.SetStrict(true);
    recorder.InsertMedium(MediumKind::CdR, kCapacity);
    RecorderScript s(recorder);
    const std::vector<uint8_t> data = Pattern(kCapacity - 2, 1);
    ASSERT_TRUE(s.Write10(0, kCapacity - 2, data.data()).Succeeded());
    EXPECT_EQ(SenseText(s.Write10(kCapacity - 2, 1, data.data())), "4/0/2 05/21/00");
    ASSERT_TRUE(s.Close(1, 0xFF).Succeeded());
    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 1) << "incomplete";
    EXPECT_EQ((info[2] >> 2) & 0x03, 1) << "last session incomplete";
    ASSERT_TRUE(s.Close(2).Succeeded());
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 2) << "complete";
    ASSERT_EQ(recorder.GetMedium()->GetSessions().size(), 1u);
    EXPECT_EQ(recorder.GetMedium()->GetSessions()[0].leadOutStart, kCapacity);
    EXPECT_TRUE(recorder.GetStrictViolations().empty());
}

TEST(SequentialRecording, RefusesWritesAwayFromTheNextWritableAddress)
{
    struct Case {
        int32_t lba;
        const char* sense;
    };
    const Case cases[] = {
            {-1, "4/0/2 05/21/00"},       // before the medium
            {15, "4/0/2 05/21/02"},       // behind the next writable address
            {17, "4/0/2 05/21/02"},       // past it
            {2298496, "4/0/2 05/21/00"},  // beyond the capacity
    };
    for (const Case& c : cases) {
        EmulatedRecorder recorder;
        recorder.InsertMedium(MediumKind::DvdR);
        RecorderScript s(recorder);
        const std::vector<uint8_t> data = Pattern(16, 3);
        ASSERT_TRUE(s.Write10(0, 16, data.data()).Succeeded());
        EXPECT_EQ(SenseText(s.Write10(c.lba, 1, data.data())), c.sense) << "LBA " << c.lba;
        EXPECT_EQ(s.NextWritable(), 16);
    }
}

TEST(SequentialRecording, ReservedTrackKeepsItsOwnNextWritableAddress)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdR);
    RecorderScript s(recorder);
    ASSERT_TRUE(s.ReserveTrack(1000).Succeeded());
    EXPECT_EQ(s.NextWritable(), 1008) << "reservations end on a 16-block boundary";

    std::vector<uint8_t> info;
    ASSERT_TRUE(s.TrackInformation(1, info).Succeeded());
    EXPECT_EQ(info[6] & 0x80, 0x80) << "RT";
    EXPECT_EQ(LoadBE32(&info[24]), 1008u);
    EXPECT_EQ(LoadBE32(&info[12]), 0u);

    const std::vector<uint8_t> data = Pattern(16, 4);
    ASSERT_TRUE(s.Write10(1008, 16, data.data()).Succeeded()) << "the track after the reservation";
    ASSERT_TRUE(s.Write10(0, 16, data.data()).Succeeded()) << "the reserved track";
    ASSERT_TRUE(s.TrackInformation(1, info).Succeeded());
    EXPECT_EQ(LoadBE32(&info[12]), 16u);
    EXPECT_EQ(LoadBE32(&info[16]), 1008u - 16);
    EXPECT_EQ(SenseText(s.Write10(1000, 16, data.data())), "4/0/2 05/21/02");
    // A reservation needs an unrecorded invisible track.
    EXPECT_EQ(SenseText(s.ReserveTrack(64)), "4/0/2 05/2C/00");
}

TEST(SequentialRecording, BdRPseudoOverwriteRewritesRecordedBlocks)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::BdRPow);
    RecorderScript s(recorder);
    const std::vector<uint8_t> first = Pattern(64, 5);
    const std::vector<uint8_t> second = Pattern(32, 6);
    ASSERT_TRUE(s.Write10(0, 64, first.data()).Succeeded());
    ASSERT_TRUE(s.Write10(32, 32, second.data()).Succeeded());
    EXPECT_EQ(s.NextWritable(), 64);
    std::vector<uint8_t> back(32 * 2048);
    ASSERT_TRUE(s.Read10(32, 32, back.data()).Succeeded());
    EXPECT_EQ(back, second);
    EXPECT_EQ(SenseText(s.Write10(96, 32, second.data())), "4/0/2 05/21/02");
}

}  // namespace
}  // namespace Testing
