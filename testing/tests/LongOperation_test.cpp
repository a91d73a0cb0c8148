// Blanking and formatting: progress in the sense data while the drive is
// busy, and the medium's state afterwards.
#include "testing/tests/RecorderScript.h"

#include <gtest/gtest.h>

namespace Testing {
namespace {

// Polls TEST UNIT READY until the drive is ready; returns the progress values seen.
std::vector<uint16_t> PollUntilReady(RecorderScript& s, const char* expectedSense)
{
    // Holds one value for each answer given while busy, so its size is the number of busy polls
    // and it stays empty if the drive is ready at once.
    std::vector<uint16_t> progress;
    // The limit turns a drive that never becomes ready into a test failure instead of an endless
    // loop.
    for (int i = 0; i < 100; ++i) {
        Platform::ScsiOutcome o = s.TestUnitReady();
        if (o.Succeeded())
            return progress;
        EXPECT_EQ(SenseText(o), expectedSense);
        // This bit declares the two bytes after it valid; without it they would not be a progress
        // value.
        EXPECT_EQ(o.sense[15] & 0x80, 0x80) << "SKSV";
        // The progress is a big-endian 16-bit fraction of 65536, so 0x8000 means half done.
        progress.push_back(static_cast<uint16_t>(o.sense[16] << 8 | o.sense[17]));
    }
    ADD_FAILURE() << "never ready";
    return progress;
}

std::vector<uint8_t> FormatList(uint8_t type, uint8_t subType, uint32_t blocks, bool immediate)
{
    // A 4-byte header, whose last byte announces 8 more, then one descriptor: the block count in
    // big-endian order, and a byte with the format type in the upper six bits and the subtype in
    // the lower two. Type 0x26 with subtype 0 gives 0x98. Bit 0x02 of the header asks for an
    // immediate return.
    return {0,
            static_cast<uint8_t>(0x80 | (immediate ? 0x02 : 0)),
            0,
            8,
            RecorderScript::B(blocks, 24),
            RecorderScript::B(blocks, 16),
            RecorderScript::B(blocks, 8),
            RecorderScript::B(blocks, 0),
            static_cast<uint8_t>(type << 2 | subType),
            0,
            0,
            0};
}

Platform::ScsiOutcome Format(EmulatedRecorder& r, std::vector<uint8_t> list)
{
    // 0x11 in the command block says that a parameter list follows (0x10) and gives format code 1.
    return r.Execute({0x04, 0x11, 0, 0, 0, 0}, list.data(), static_cast<uint32_t>(list.size()),
                     Platform::DataDirection::ToDevice);
}

TEST(LongOperation, BlankingReportsRisingProgressThenLeavesABlankDisc)
{
    DriveModel model;
    // Several steps are needed so that the busy state outlasts the REQUEST SENSE below and leaves
    // more than one progress value to compare.
    model.progressSteps = 5;
    EmulatedRecorder recorder(model);
    recorder.InsertMedium(MediumKind::CdRw);
    RecorderScript s(recorder);
    std::vector<uint8_t> data(10 * 2048, 0x5A);
    ASSERT_TRUE(s.Write10(0, 10, data.data()).Succeeded());
    ASSERT_TRUE(s.Close(2).Succeeded());
    // The disc must be unwritable here, or the next writable address of 0 at the end would not
    // prove that blanking reset it.
    ASSERT_EQ(s.NextWritable(), -1) << "closed";

    ASSERT_TRUE(recorder.Execute({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Succeeded()) << "minimal blank, immediate";
    EXPECT_TRUE(recorder.IsBusy());
    // REQUEST SENSE shows the same operation as NO SENSE with progress.
    std::vector<uint8_t> sense;
    ASSERT_TRUE(s.RequestSense(sense).Succeeded());
    EXPECT_EQ(sense[2] & 0x0F, 0);
    EXPECT_EQ(sense[12], 0x04);
    EXPECT_EQ(sense[13], 0x07);
    EXPECT_EQ(sense[15] & 0x80, 0x80);
    const uint16_t first = static_cast<uint16_t>(sense[16] << 8 | sense[17]);

    std::vector<uint16_t> progress = PollUntilReady(s, "4/0/2 02/04/07");
    ASSERT_FALSE(progress.empty());
    // The value read through REQUEST SENSE comes first and must be lower than the first one
    // polled: both commands report the same running operation.
    EXPECT_GT(progress.front(), first);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_TRUE(s.RequestSense(sense).Succeeded());
    EXPECT_EQ(sense[12], 0) << "no sense once done";

    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    // The mask keeps the erasable bit (0x10) and the two status bits (0x03). 0x10 therefore means
    // erasable with status 0, an empty disc.
    EXPECT_EQ(info[2] & 0x13, 0x10) << "erasable and blank";
    EXPECT_EQ(s.NextWritable(), 0);
}

TEST(LongOperation, FormattingChangesTheMediumAndReportsProgress)
{
    struct Case {
        MediumKind kind;
        uint8_t type, subType;
        uint16_t profileAfter;
        bool polls;  // DVD+RW formats in the background
    };
    // The profile afterwards shows what the format did: a sequential DVD-RW becomes restricted
    // overwrite (0x0013), and on BD-R the subtype chooses between sequential (0x0041) and random
    // recording (0x0042).
    const Case cases[] = {
            {MediumKind::DvdRwSequential, 0x15, 0, 0x0013, true},
            {MediumKind::BdRe, 0x31, 0, 0x0043, true},
            {MediumKind::BdR, 0x00, 0, 0x0041, true},
            {MediumKind::BdR, 0x00, 2, 0x0042, true},
            {MediumKind::DvdPlusRw, 0x26, 0, 0x001A, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MediumProfile::Get(c.kind).name);
        EmulatedRecorder recorder;
        recorder.InsertMedium(c.kind);
        RecorderScript s(recorder);
        ASSERT_TRUE(Format(recorder, FormatList(c.type, c.subType, 0, true)).Succeeded());
        // All cases ask for an immediate return, so the flag alone does not make the drive busy;
        // the DVD+RW is ready straight away.
        EXPECT_EQ(recorder.IsBusy(), c.polls);
        if (c.polls) {
            // READ DISC INFORMATION is what the formatter polls.
            std::vector<uint8_t> info;
            Platform::ScsiOutcome o = s.DiscInformation(info);
            EXPECT_EQ(SenseText(o), "4/0/2 02/04/04");
            // Also needed to finish the format: the profile and write checks below expect a drive
            // that is no longer busy. Formatting reports 04/04 where blanking reports 04/07.
            PollUntilReady(s, "4/0/2 02/04/04");
        }
        std::vector<uint8_t> config;
        ASSERT_TRUE(s.GetConfiguration(2, 0, config, 16).Succeeded());
        EXPECT_EQ(LoadBE16(&config[6]), c.profileAfter);
        // 32 sectors are 64 KiB, one Blu-ray cluster or two 16-sector DVD blocks, so one aligned
        // write suits every medium in the table.
        std::vector<uint8_t> data(32 * 2048, 0x11);
        EXPECT_TRUE(s.Write10(0, 32, data.data()).Succeeded()) << "writable after formatting";
    }
}

TEST(LongOperation, FormatRefusals)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::BdRe);
    RecorderScript s(recorder);
    std::vector<uint8_t> data(32 * 2048);
    EXPECT_EQ(SenseText(s.Write10(0, 32, data.data())), "4/0/2 05/30/10") << "unformatted BD-RE";
    // The medium can be formatted but not with this type, so the parameter list is blamed. The
    // DVD+R below cannot be formatted at all, and there the medium is blamed.
    EXPECT_EQ(SenseText(Format(recorder, FormatList(0x26, 0, 0, false))), "4/0/2 05/26/00") << "DVD+RW type on BD-RE";
    recorder.InsertMedium(MediumKind::DvdPlusR);
    EXPECT_EQ(SenseText(Format(recorder, FormatList(0x26, 0, 0, false))), "4/0/2 05/30/06");
    EXPECT_EQ(SenseText(recorder.Execute({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "4/0/2 05/30/05")
            << "blanking write-once media";
    // The header announces an 8-byte descriptor that does not follow. The DVD+R is still loaded,
    // and a complete list gave 05/30/06 for it, so the list length is checked before the medium.
    std::vector<uint8_t> shortList = {0, 0x82, 0, 8};
    EXPECT_EQ(SenseText(Format(recorder, shortList)), "4/0/2 05/1A/00");
}

// CLOSE TRACK/SESSION close function 0 stops the background format of a
// DVD+RW; what was written stays; other media refuse the function.
TEST(LongOperation, StoppingTheBackgroundFormatIsForDvdPlusRwOnly)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdPlusRw);
    RecorderScript s(recorder);
    ASSERT_TRUE(Format(recorder, FormatList(0x26, 0, 0, false)).Succeeded());
    const std::vector<uint8_t> data(32 * 2048, 0x5A);
    ASSERT_TRUE(s.Write10(0, 32, data.data()).Succeeded());
    EXPECT_TRUE(s.Close(0).Succeeded());
    std::vector<uint8_t> back(32 * 2048);
    // Reading back after the stop shows that closing with function 0 did not discard the data.
    ASSERT_TRUE(s.Read10(0, 32, back.data()).Succeeded());
    EXPECT_EQ(back, data);
    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    // The two low bits of byte 7 are the background format state, where 3 stands for complete.
    EXPECT_EQ(info[7] & 0x03, 3) << "the emulated format is complete at once";

    for (MediumKind kind : {MediumKind::DvdR, MediumKind::BdRe, MediumKind::DvdRwRestricted}) {
        SCOPED_TRACE(MediumProfile::Get(kind).name);
        recorder.InsertMedium(kind);
        EXPECT_EQ(SenseText(s.Close(0)), "4/0/2 05/24/00");
    }
}

TEST(LongOperation, ImmediateCloseKeepsTheDriveBusyWithoutImmediateNot)
{
    DriveModel model;
    // Three steps give exactly two busy answers: the third poll already finds the drive ready,
    // which is the count checked at the end.
    model.progressSteps = 3;
    EmulatedRecorder recorder(model);
    recorder.InsertMedium(MediumKind::DvdR);
    RecorderScript s(recorder);
    std::vector<uint8_t> data(16 * 2048);
    ASSERT_TRUE(s.Write10(0, 16, data.data()).Succeeded());
    ASSERT_TRUE(s.Close(1, 1, false).Succeeded());
    // Without the immediate flag the close returns only when finished, so the following write
    // needs no polling.
    EXPECT_FALSE(recorder.IsBusy());
    ASSERT_TRUE(s.Write10(16, 16, data.data()).Succeeded());
    ASSERT_TRUE(s.Flush(true).Succeeded());
    // A flush reports 04/08, long write in progress, so a caller can tell it from blanking and
    // formatting.
    EXPECT_EQ(PollUntilReady(s, "4/0/2 02/04/08").size(), 2u);
}

}  // namespace
}  // namespace Testing
