/*
 * Checks the Q subchannel frames that fill a session's lead-in. The tests hand Build a lead-in
 * start, a second disc time and a list of cue entries, then take the result as one byte run and
 * cut it into 12-byte frames. In a frame, byte 0 holds control and mode, byte 2 the point, bytes 3
 * to 5 the running time in BCD, bytes 7 to 9 the point's value and the last two the CRC. Frame
 * position matters as much as content, because the frames repeat in triples and follow the sector
 * count.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "devices/cd/LeadInTOCBuilder.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/support/OutsideTools.h"

namespace {

using Frame = std::array<uint8_t, 12>;

// Takes the builder's bytes and splits them, so it has to follow a successful Build. A length that
// is no multiple of 12 is reported as a failure, and the odd tail is left out of the result.
std::vector<Frame> Frames(LeadInTOCBuilder& builder)
{
    std::vector<uint8_t> bytes;
    builder.TakeEntries(bytes);
    EXPECT_EQ(bytes.size() % 12, 0u);
    std::vector<Frame> frames(bytes.size() / 12);
    for (size_t i = 0; i < frames.size(); ++i)
        std::copy(bytes.begin() + static_cast<long>(12 * i), bytes.begin() + static_cast<long>(12 * i + 12),
                  frames[i].begin());
    return frames;
}

// The constructor gets a zero time and SetMSF fills it in, so callers can write the time as a
// plain, non-BCD MSF.
RawCueEntry At(uint8_t ctl, uint8_t track, uint8_t index, uint8_t form, MSF time)
{
    RawCueEntry e(ctl, track, index, form, 0, 0, 0);
    e.entry.SetMSF(time);
    return e;
}

// A session as the raw writer prepares it: lead-in, pregap, tracks, lead-out
// and its own closing entry.
std::vector<RawCueEntry> ThreeTracks(uint8_t form = 0x00, uint8_t ctl = 0, MSF leadOut = MSF(20, 0, 0))
{
    // Tests edit this list by position: 2 is track 1 index 1, 5 is track 3 and 6 is the lead-out.
    // Track 2 also has an index 2 at 06:00:00, so a builder that took the wrong index would show a
    // wrong start time.
    return {At(ctl, 0, 0, form, MSF(97, 26, 66)), At(ctl, 1, 0, form, MSF(0, 0, 0)),
            At(ctl, 1, 1, form, MSF(0, 2, 0)),    At(ctl, 2, 1, form, MSF(5, 10, 20)),
            At(ctl, 2, 2, form, MSF(6, 0, 0)),    At(ctl, 3, 1, form, MSF(12, 34, 56)),
            At(0, 0xAA, 1, 0x01, leadOut),        At(0, 0xAB, 1, 0x00, MSF(21, 30, 0))};
}

// Packs a value from 0 to 99 into two decimal digits, so 69 becomes 0x69.
int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// Holds for frames that carry a running time; catalog and B0 or C0 frames use these bytes for
// other data.
MSF TimeOf(const Frame& f) { return MSF(FromBCD(f[3]), FromBCD(f[4]), FromBCD(f[5])); }

TEST(LeadInTOCBuilder, FirstSessionTableOfContents)
{
    LeadInTOCBuilder builder;
    ASSERT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), ThreeTracks(), u"", false), 0);
    const std::vector<Frame> frames = Frames(builder);
    // One frame per sector up to 100:00:00: that is sector 450000, the start 97:26:66 is sector
    // 438516, and the difference is 11484.
    ASSERT_EQ(frames.size(), 11484u);

    const uint8_t points[] = {0xA0, 0xA1, 0xA2, 0x01, 0x02, 0x03};
    MSF time(97, 26, 66);
    for (size_t i = 0; i < frames.size(); ++i, ++time) {
        const Frame& f = frames[i];
        ASSERT_EQ(f[0], 0x01) << i;
        ASSERT_EQ(f[1], 0x00) << i;
        // Each point is sent three times and the six points repeat every 18 frames: frame 17 still
        // carries 0x03 and frame 18 is 0xA0 again.
        ASSERT_EQ(f[2], points[(i / 3) % 6]) << i;
        ASSERT_TRUE(MSFEqual(TimeOf(f), time)) << i;
        ASSERT_EQ(f[6], 0) << i;
    }
    EXPECT_TRUE(MSFEqual(TimeOf(frames.back()), MSF(99, 59, 74)));
    EXPECT_EQ(frames[0][3], 0x97);
    EXPECT_EQ(frames[0][4], 0x26);
    EXPECT_EQ(frames[0][5], 0x66);
    // A0: first track 1, disc type CD-DA; A1: last track 3; A2: lead-out 20:00:00.
    EXPECT_EQ((std::vector<uint8_t>(frames[0].begin() + 7, frames[0].begin() + 10)),
              (std::vector<uint8_t>{1, 0x00, 0}));
    EXPECT_EQ(frames[3][7], 3);
    EXPECT_EQ((std::vector<uint8_t>(frames[6].begin() + 7, frames[6].begin() + 10)),
              (std::vector<uint8_t>{0x20, 0, 0}));
    // Track points carry their index 1 start.
    EXPECT_EQ((std::vector<uint8_t>(frames[12].begin() + 7, frames[12].begin() + 10)),
              (std::vector<uint8_t>{0x05, 0x10, 0x20}));
    EXPECT_EQ((std::vector<uint8_t>(frames[15].begin() + 7, frames[15].begin() + 10)),
              (std::vector<uint8_t>{0x12, 0x34, 0x56}));
}

TEST(LeadInTOCBuilder, DiscTypeAndControl)
{
    // The high digit of the form decides the disc type: 0x and 1x give 0x00, 2x and 3x give 0x20.
    // The low digit makes no difference, as 0x20, 0x21 and 0x24 show.
    struct Case {
        uint8_t form, ctl, discType;
    } cases[] = {{0x00, 0, 0x00}, {0x10, 4, 0x00}, {0x14, 4, 0x00}, {0x20, 4, 0x20},
                 {0x24, 4, 0x20}, {0x21, 4, 0x20}, {0x30, 4, 0x20}};
    for (const Case& c : cases) {
        LeadInTOCBuilder builder;
        ASSERT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), ThreeTracks(c.form, c.ctl), u"", false), 0);
        const std::vector<Frame> frames = Frames(builder);
        // The shift binds before the or, so control 4 with mode 1 gives 0x41.
        EXPECT_EQ(frames[0][0], c.ctl << 4 | 1) << int(c.form);
        EXPECT_EQ(frames[0][8], c.discType) << int(c.form);
    }
}

// Every frame's CRC agrees with binascii.crc_hqx, inverted.
TEST(LeadInTOCBuilder, FrameCRCsAgreeWithPython)
{
    QLN_REQUIRE_TOOLS("python3");
    LeadInTOCBuilder builder;
    // A catalog number and the multisession flag are set together, so the CRC check runs over a
    // build with both options on.
    ASSERT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), ThreeTracks(), u"1234567890123", true), 0);
    std::vector<uint8_t> bytes;
    builder.TakeEntries(bytes);
    // The CRC covers the first ten bytes with a start value of 0 and is stored inverted, high byte
    // first. The script prints the frame count, the number of bad frames and up to five of their
    // indexes.
    const std::string script =
            "import binascii, sys\n"
            "data = sys.stdin.buffer.read()\n"
            "bad = [i // 12 for i in range(0, len(data), 12)\n"
            "       if binascii.crc_hqx(data[i:i + 10], 0) ^ 0xFFFF != data[i + 10] << 8 | data[i + 11]]\n"
            "print(len(data) // 12, len(bad), *bad[:5])\n";
    const qlntest::ToolRun run = qlntest::RunPython(script, {}, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<unsigned long> numbers = qlntest::ParseNumbers(run.out);
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], 11484u);
    EXPECT_EQ(numbers[1], 0u) << "frames with a wrong CRC";
}

TEST(LeadInTOCBuilder, CatalogNumberFrames)
{
    LeadInTOCBuilder builder;
    ASSERT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), ThreeTracks(), u"1234567890123", false), 0);
    uint8_t catalog[12];
    builder.GetCatalogQData(catalog);
    // Thirteen digits go two to a byte after the 0x02, which leaves the last digit, 3, alone in a
    // high nibble as 0x30.
    EXPECT_EQ((std::vector<uint8_t>(catalog, catalog + 12)),
              (std::vector<uint8_t>{0x02, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x30, 0, 0, 0, 0}));

    const std::vector<Frame> frames = Frames(builder);
    ASSERT_EQ(frames.size(), 11484u);
    // Cycles 0, 2, 4...: three TOC frames then an MCN frame; cycles 1, 3...: three TOC frames.
    MSF time(97, 26, 66);
    // Two cycles make seven frames, with the catalog frame at place 3. It uses up a sector, so
    // time advances there too: frame 3 stands for 97:26:69 and frame 4 carries 97:26:70.
    for (size_t i = 0; i < 700; ++i, ++time) {
        const size_t inPair = i % 7;
        const Frame& f = frames[i];
        if (inPair == 3) {
            ASSERT_EQ(f[0], 0x02) << i;
            ASSERT_EQ(f[7], 0x30) << i;
            ASSERT_EQ(f[8], 0x00) << i;
            ASSERT_EQ(f[9], Bcd(time.frame)) << i;  // AFRAME of its sector
        } else {
            ASSERT_EQ(f[0], 0x01) << i;
            ASSERT_TRUE(MSFEqual(TimeOf(f), time)) << i;
        }
    }
    EXPECT_EQ(frames[0][2], 0xA0);
    EXPECT_EQ(frames[4][2], 0xA1);
    EXPECT_EQ(frames[7][2], 0xA2);
    // 11483 is 7 * 1640 + 3, the catalog place in the pattern, whose bytes 3 to 5 are digits and
    // not a time; hence the second alternative.
    EXPECT_TRUE(MSFEqual(TimeOf(frames.back()), MSF(99, 59, 74)) || frames.back()[0] == 0x02);

    // Too short, too long, and the right length with a letter in it are each refused.
    EXPECT_THROW(builder.SetCatalogNumber(u"123456789012"), KException);
    EXPECT_THROW(builder.SetCatalogNumber(u"12345678901234"), KException);
    EXPECT_THROW(builder.SetCatalogNumber(u"12345678901X3"), KException);
    try {
        builder.SetCatalogNumber(u"123");
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::GeneralError);
        EXPECT_EQ(e.GetMessage(), u"Catalog number is invalid");
    }
    builder.SetCatalogNumber(u"");
    builder.GetCatalogQData(catalog);
    EXPECT_EQ((std::vector<uint8_t>(catalog, catalog + 12)), std::vector<uint8_t>(12, 0));
    // A bad catalog number leaves Build as an exception, unlike the refusals that come back as a
    // result code.
    EXPECT_THROW(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), ThreeTracks(), u"123", false), KException);
}

TEST(LeadInTOCBuilder, FirstSessionOfAMultisessionDisc)
{
    LeadInTOCBuilder builder;
    ASSERT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), ThreeTracks(0x10, 4, MSF(70, 0, 0)), u"", true), 0);
    const std::vector<Frame> frames = Frames(builder);
    ASSERT_EQ(frames.size(), 11484u);
    // TOC triple, then B0 or C0 triple in turn.
    EXPECT_EQ(frames[0][2], 0xA0);
    // The B0 time is 72:30:00, the lead-out at 70:00:00 plus 02:30:00. Byte 6 is 2 here, where
    // both B0 and C0 are sent, and the value bytes repeat Build's second argument.
    const Frame& b0 = frames[3];
    EXPECT_EQ(b0[0], 0x45);
    EXPECT_EQ(b0[2], 0xB0);
    EXPECT_EQ((std::vector<uint8_t>(b0.begin() + 3, b0.begin() + 10)),
              (std::vector<uint8_t>{0x72, 0x30, 0x00, 0x02, 0x79, 0x59, 0x71}));
    EXPECT_EQ(frames[6][2], 0xA1);
    // C0 has no time of its own; its value bytes give the start of the lead-in, 97:26:66.
    const Frame& c0 = frames[9];
    EXPECT_EQ(c0[2], 0xC0);
    EXPECT_EQ((std::vector<uint8_t>(c0.begin() + 3, c0.begin() + 10)),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x97, 0x26, 0x66}));
    EXPECT_EQ(frames[12][2], 0xA2);
    EXPECT_EQ(frames[15][2], 0xB0);
    // TOC frames still count sectors.
    EXPECT_TRUE(MSFEqual(TimeOf(frames[6]), MSF(97, 26, 72)));
}

TEST(LeadInTOCBuilder, LaterSession)
{
    std::vector<RawCueEntry> entries = {At(4, 0, 0, 0x14, MSF(72, 30, 0)), At(4, 4, 1, 0x10, MSF(73, 32, 0)),
                                        At(4, 0xAA, 1, 0x14, MSF(75, 0, 0))};
    LeadInTOCBuilder builder;
    ASSERT_EQ(builder.Build(MSF(72, 30, 0), MSF(79, 59, 71), entries, u"", true), 0);
    const std::vector<Frame> frames = Frames(builder);
    // This lead-in ends two seconds before track 4's index 1: from 72:30:00 to 73:30:00 is 60
    // seconds of 75 frames, 4500 in all.
    ASSERT_EQ(frames.size(), 4500u);
    EXPECT_EQ(frames[0][2], 0xA0);
    EXPECT_EQ(frames[0][7], 0x04);
    EXPECT_EQ(frames[3][2], 0xB0);
    EXPECT_EQ(frames[3][6], 1);
    // In a later session B0 lies 01:30:00 past the lead-out, so 75:00:00 gives 76:30:00.
    EXPECT_EQ((std::vector<uint8_t>(frames[3].begin() + 3, frames[3].begin() + 6)),
              (std::vector<uint8_t>{0x76, 0x30, 0x00}));
    for (size_t i = 9; i < frames.size(); i += 6)
        ASSERT_EQ(frames[i][2], 0xB0) << i;  // no C0 after the first session
    EXPECT_TRUE(MSFEqual(TimeOf(frames[0]), MSF(72, 30, 0)));
    EXPECT_TRUE(MSFEqual(TimeOf(frames[4494]), MSF(73, 29, 69)));
}

TEST(LeadInTOCBuilder, RefusedInput)
{
    LeadInTOCBuilder builder;
    // An MSF of three 0xFF is refused in either position, and with a code different from that for
    // bad entries.
    EXPECT_EQ(builder.Build(MSF(0xFF, 0xFF, 0xFF), MSF(79, 59, 71), ThreeTracks(), u"", false),
              Result::DiscNotWritable);
    EXPECT_EQ(builder.Build(MSF(97, 26, 66), MSF(0xFF, 0xFF, 0xFF), ThreeTracks(), u"", false),
              Result::DiscNotWritable);

    std::vector<RawCueEntry> noLeadOut = ThreeTracks();
    // Position 6 is the lead-out.
    noLeadOut.erase(noLeadOut.begin() + 6);
    EXPECT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), noLeadOut, u"", false), Result::GeneralError);
    EXPECT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), {At(0, 0xAA, 1, 1, MSF(1, 0, 0))}, u"", false), 4);
    EXPECT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), {}, u"", false), Result::GeneralError);
    std::vector<RawCueEntry> leadOutFirst = ThreeTracks();
    // Puts the lead-out ahead of track 1's index 1, so the entries are complete but out of order.
    std::swap(leadOutFirst[2], leadOutFirst[6]);
    EXPECT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), leadOutFirst, u"", false), Result::GeneralError);
    std::vector<RawCueEntry> badTrack = ThreeTracks();
    // Track 100 does not fit the two BCD digits of a point.
    badTrack[5] = At(0, 100, 1, 0, MSF(12, 0, 0));
    EXPECT_EQ(builder.Build(MSF(97, 26, 66), MSF(79, 59, 71), badTrack, u"", false), Result::GeneralError);
    // The leftover byte shows that TakeEntries replaces what the vector held, and the empty result
    // that the refused builds left no frames behind.
    std::vector<uint8_t> out{1};
    builder.TakeEntries(out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
