/*
 * Exercises reading CD-Text from a disc and building a lead-in, with a recording device in place
 * of a drive. A test puts a callback in the device's respond member; the code under test sends its
 * commands there, gets canned bytes or sense data back, and the device keeps the commands for
 * later checks. CD-Text replies are built from CDTextBuilder packs behind a TOC header whose
 * length can be falsified. Result codes are compared along with what happens to the caller's
 * output on failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "devices/cd/CDTextBuilder.h"
#include "devices/cd/LeadInTOCBuilder.h"
#include "devices/cd/ReadDiscCDText.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/ResultCode.h"
#include "testing/devices/RecordingDevice.h"

namespace {

using qlntest::RecordedCommand;
using qlntest::Reply;

using qlntest::kReadTOC;
constexpr uint8_t kReadDiscInformation = 0x51;

// READ TOC format 5 reply: 2-byte length, 2 reserved bytes, the packs.
std::vector<uint8_t> TocReply(const std::vector<CDTextPack>& packs, int lengthAdjust = 0)
{
    std::vector<uint8_t> reply(4);
    for (const CDTextPack& p : packs)
        reply.insert(reply.end(), p.begin(), p.end());
    // The length field does not count its own two bytes: five packs make 4 + 90 = 94 bytes and a
    // length of 92. A nonzero lengthAdjust makes the header disagree with the data that follows.
    const int length = static_cast<int>(reply.size()) - 2 + lengthAdjust;
    reply[0] = static_cast<uint8_t>(length >> 8);
    reply[1] = static_cast<uint8_t>(length);
    return reply;
}

// The logger is declared ahead of the device because the device is given its address: members are
// built in this order and destroyed in reverse.
class CDDeviceTest : public ::testing::Test {
protected:
    qlntest::CapturingLogger logger;
    qlntest::RecordingDevice device{qlntest::MakeInfo("QLN", "CD-RW"), &logger};
};

std::vector<CDTextTrackInfo> Sample()
{
    std::vector<CDTextTrackInfo> infos(3);
    infos[0].title = u"Album";
    infos[0].performer = u"Artist";
    infos[1].title = u"First song";
    infos[2].title = u"Second song";
    infos[2].message = u"Note";
    return infos;
}

TEST_F(CDDeviceTest, ReadsAndDecodesCDText)
{
    const std::vector<CDTextTrackInfo> infos = Sample();
    const std::vector<uint8_t> reply = TocReply(CDTextBuilder(infos, false).GetPacks());
    device.respond = [&](const RecordedCommand& c) {
        EXPECT_EQ(c.opcode(), kReadTOC);
        EXPECT_EQ(c.cdb[2] & 0x0F, 5);
        return Reply::Data(reply);
    };
    std::vector<CDTextTrackInfo> out;
    ASSERT_EQ(ReadDiscCDText(&device, out), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].title, u"Album");
    EXPECT_EQ(out[0].performer, u"Artist");
    EXPECT_EQ(out[1].title, u"First song");
    EXPECT_EQ(out[2].message, u"Note");
    // Two commands are expected: a 4-byte read that fetches just the header, then one sized from
    // its length field plus 2, which equals the whole reply.
    const std::vector<RecordedCommand> reads = device.WithOpcode(kReadTOC);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 4u);
    EXPECT_EQ(reads[1].length, reply.size());
}

TEST_F(CDDeviceTest, CDTextReplies)
{
    const std::vector<CDTextPack> packs = CDTextBuilder(Sample(), false).GetPacks();
    std::vector<CDTextPack> missing = packs;
    // Dropping the second pack leaves a gap in the sequence numbers while the header length still
    // matches the bytes sent.
    missing.erase(missing.begin() + 1);
    struct Case {
        const char* what;
        Reply reply;
        // Compared for replies that succeed; a failing command is checked against its sense code
        // instead. Length 0 is the one malformed-looking reply that counts as success: the disc
        // simply has no CD-Text.
        int expected;
        bool filled;
    } cases[] = {
            {"no CD-Text", Reply::Data({0, 0, 0, 0}), 0, false},
            {"length of one byte", Reply::Data({0, 1, 0, 0}), Result::CDTextNotFound, false},
            {"header only", Reply::Data({0, 2, 0, 0}), Result::CDTextNotFound, false},
            {"a pack missing", Reply::Data(TocReply(missing)), Result::CDTextNotFound, false},
            {"length beyond the data sent", Reply::Data(TocReply(missing, 5000)), Result::CDTextNotFound, false},
            {"length cuts the last pack", Reply::Data(TocReply(packs, -1)), Result::CDTextNotFound, false},
            {"length of 65535", Reply::Data({0xFF, 0xFF, 0, 0}), Result::CDTextNotFound, false},
            {"command fails", Reply::Sense(5, 0x24, 0), 0, false},
    };
    for (const Case& c : cases) {
        device.respond = [&](const RecordedCommand&) { return c.reply; };
        // Starts with one marked entry, so a reader that clears or resizes the output before it
        // has a full decode is caught.
        std::vector<CDTextTrackInfo> out(1);
        out[0].title = u"untouched";
        const int result = ReadDiscCDText(&device, out);
        if (c.reply.ok)
            EXPECT_EQ(result, c.expected) << c.what;
        else
            EXPECT_EQ(result, SenseToErrorCode(SenseCode(5, 0x24, 0))) << c.what;
        EXPECT_TRUE(c.reply.ok || result != 0) << c.what;
        EXPECT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].title, u"untouched") << c.what;
    }
    std::vector<CDTextTrackInfo> out;
    EXPECT_EQ(ReadDiscCDText(nullptr, out), Result::BadParameter);
}

TEST_F(CDDeviceTest, LeadInUsesTheLastPossibleLeadOutOfTheMedium)
{
    std::vector<uint8_t> info(56, 0);
    info[1] = 54;
    info[21] = 79;  // MMC-6 6.22.3: last possible lead-out start 79:59:71
    info[22] = 59;
    info[23] = 71;
    device.respond = [&](const RecordedCommand& c) {
        EXPECT_EQ(c.opcode(), kReadDiscInformation);
        return Reply::Data(info);
    };
    std::vector<RawCueEntry> entries = {RawCueEntry(0, 1, 1, 0, 0, 0, 0), RawCueEntry(0, 0xAA, 1, 1, 0, 0, 0)};
    entries[0].entry.SetMSF(MSF(0, 2, 0));
    entries[1].entry.SetMSF(MSF(10, 0, 0));
    LeadInTOCBuilder builder;
    ASSERT_EQ(builder.Build(&device, MSF(97, 26, 66), entries, u"", true), 0);
    std::vector<uint8_t> frames;
    builder.TakeEntries(frames);
    // From 97:26:66 to 100:00:00 there are 154 * 75 - 66 = 11484 frames, each taking 12 bytes.
    ASSERT_EQ(frames.size(), 11484u * 12);
    // Frames 3-5 are B0: PMIN/PSEC/PFRAME = the last possible lead-out start.
    EXPECT_EQ(frames[3 * 12 + 2], 0xB0);
    // The drive reports 79 in binary, the lead-in stores it as BCD, hence 0x79.
    EXPECT_EQ(frames[3 * 12 + 7], 0x79);
    EXPECT_EQ(frames[3 * 12 + 8], 0x59);
    EXPECT_EQ(frames[3 * 12 + 9], 0x71);

    // The callback holds info by reference, so this changes the next reply without a new callback.
    // All 0xFF means the medium gives no lead-out position.
    info[21] = info[22] = info[23] = 0xFF;
    EXPECT_EQ(builder.Build(&device, MSF(97, 26, 66), entries, u"", true), Result::DiscNotWritable);
    device.respond = [](const RecordedCommand&) { return Reply::Sense(2, 0x3A, 0); };
    EXPECT_EQ(builder.Build(&device, MSF(97, 26, 66), entries, u"", true), SenseToErrorCode(SenseCode(2, 0x3A, 0)));
    // Counted beforehand to show that an invalid lead-in start is refused before the drive is
    // asked.
    const size_t sent = device.commands.size();
    EXPECT_EQ(builder.Build(&device, MSF(0xFF, 0xFF, 0xFF), entries, u"", true), Result::DiscNotWritable);
    EXPECT_EQ(device.commands.size(), sent);  // no command without a lead-in start
    EXPECT_EQ(builder.Build(nullptr, MSF(97, 26, 66), entries, u"", true), Result::BadParameter);
}

}  // namespace
