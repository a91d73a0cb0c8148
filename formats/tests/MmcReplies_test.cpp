// The MMC reply and mode-page views on byte buffers: bytes laid out as MMC
// gives them, and the replies of the emulated recorder (testing/), which
// builds its replies on its own.
#include "formats/mmc/CapacityReplies.h"
#include "formats/mmc/ConfigurationReply.h"
#include "formats/mmc/DiscInformation.h"
#include "formats/mmc/ModePages.h"
#include "formats/mmc/PerformanceReplies.h"
#include "formats/mmc/TocReply.h"
#include "formats/mmc/TrackInformation.h"
#include "foundation/ByteOrder.h"
#include "foundation/KString.h"
#include "testing/EmulatedRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace DrvLib;
using Testing::EmulatedRecorder;
using Testing::MediumKind;

// The replies are checked from two sides: byte buffers laid out by hand, and buffers an
// EmulatedRecorder returns for a command block. Ask sends the command and cuts the buffer to what
// came back; the bytes then go into a reply class through ReplyView, or are copied into the raw
// array of a record. Records that have a FromWire step must pass through it before their accessors
// are read, because it turns the received bytes to host order in place. A test makes its own
// recorder where it needs one, so state such as the inserted medium or a selected mode page lasts
// just for that test.
constexpr auto kIn = Platform::DataDirection::FromDevice;
constexpr auto kOut = Platform::DataDirection::ToDevice;

// The length must agree with the allocation length written in the command block, since the two are
// passed separately. A failed command is recorded as a test failure but does not stop the caller,
// which is why callers assert the size before copying a fixed record out of the result.
std::vector<uint8_t> Ask(EmulatedRecorder& recorder, std::initializer_list<uint8_t> cdb, uint16_t length)
{
    std::vector<uint8_t> reply(length, 0);
    const Platform::ScsiOutcome o = recorder.Execute(cdb, reply.data(), length, kIn);
    EXPECT_TRUE(o.Succeeded());
    // The size of the result then tells how many bytes came back: a length of 268 with a residual
    // of 248 leaves 20. The views take this size as their bound, so leaving the zero filling in
    // place would make short replies look whole.
    reply.resize(length - o.residual);
    return reply;
}

// Each case goes both ways: raw bytes are read through the accessors, then the same values go
// through the setters into a second record. The final comparison covers the whole record, so a
// setter that touches a byte outside its field fails here as well.
TEST(MmcReplies, DiscInformationFields)
{
    // Host-order records: byte 2, the split 16-bit counts, byte 7 and the addresses.
    struct Case {
        const char* what;
        uint8_t status;
        uint8_t sessionsLsb, sessionsMsb, lastTrackLsb, lastTrackMsb;
        uint8_t discStatus, sessionState;
        bool erasable;
        // The recorded counts are the field less one when the last session is empty (state 0),
        // since that session and its track hold nothing yet. With state 0, 3 sessions and track 5
        // give 2 and 4; with state 1 or 3 the fields count as they stand.
        uint16_t sessions, recordedSessions, lastTrack, recordedLastTrack;
    };
    // The status byte packs three values: disc status in bits 0 and 1, session state in bits 2 and
    // 3, erasable in bit 4. So 0x1E is status 2, state 3 and erasable. The session count of the
    // same case is 0x01 << 8 | 0x2C = 300, which needs both halves.
    const Case cases[] = {
            {"blank CD-R", 0x00, 1, 0, 1, 0, 0, 0, false, 1, 0, 1, 0},
            {"appendable, empty last session", 0x01, 3, 0, 5, 0, 1, 0, false, 3, 2, 5, 4},
            {"incomplete last session", 0x05, 2, 0, 4, 0, 1, 1, false, 2, 2, 4, 4},
            {"finalized CD-RW, 300 sessions", 0x1E, 0x2C, 0x01, 0x2D, 0x01, 2, 3, true, 300, 300, 301, 301},
            {"random access", 0x13, 1, 0, 1, 0, 3, 0, true, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscInformation d;
        d.raw[2] = c.status;
        d.raw[4] = c.sessionsLsb;
        d.raw[9] = c.sessionsMsb;
        d.raw[6] = c.lastTrackLsb;
        d.raw[11] = c.lastTrackMsb;
        // The halves of the counts lie in separate bytes, so byte order does not touch them. The
        // address is a 32-bit field and has to be stored in host order, as FromWire would have
        // left it.
        StoreHost32(d.raw + 20, 0x00480000);
        EXPECT_EQ(d.DiscStatus(), c.discStatus);
        EXPECT_EQ(d.LastSessionState(), c.sessionState);
        EXPECT_EQ(d.Erasable(), c.erasable);
        EXPECT_EQ(d.SessionsField(), c.sessions);
        EXPECT_EQ(d.RecordedSessions(), c.recordedSessions);
        EXPECT_EQ(d.LastTrackField(), c.lastTrack);
        EXPECT_EQ(d.RecordedLastTrack(), c.recordedLastTrack);
        EXPECT_EQ(d.LastPossibleLeadOut(), 0x00480000u);

        // Written back through the setters: the same bytes.
        DiscInformation w;
        w.SetStatus(c.erasable, c.sessionState, c.discStatus);
        w.SetSessions(c.sessions);
        w.SetLastTrack(c.lastTrack);
        w.SetLastPossibleLeadOut(0x00480000);
        EXPECT_EQ(0, std::memcmp(d.raw, w.raw, DiscInformation::kSize));
    }
    // The data type bits above the status stay when it is written.
    DiscInformation typed;
    // Status 2, state 3 and erasable make 0x1E; together with the 0xE0 already there the byte
    // becomes 0xFE. A setter that assigned the byte instead of merging into it would give 0x1E.
    typed.raw[2] = 0xE0;
    typed.SetStatus(true, 3, 2);
    EXPECT_EQ(typed.raw[2], 0xFE);
}

TEST(MmcReplies, DiscInformationFromTheEmulatedRecorder)
{
    struct Case {
        MediumKind kind;
        uint8_t discStatus;
        bool erasable;
        uint16_t recordedSessions;
    };
    const Case cases[] = {
            {MediumKind::CdR, DiscInformation::kDiscEmpty, false, 0},
            {MediumKind::CdRw, DiscInformation::kDiscEmpty, true, 0},
            {MediumKind::DvdRam, DiscInformation::kDiscOther, true, 1},
    };
    for (const Case& c : cases) {
        EmulatedRecorder recorder;
        recorder.InsertMedium(c.kind);
        const std::vector<uint8_t> wire = Ask(recorder, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
        // The copy below takes its length from the reply, so a reply of another size has to end
        // the test before it reaches the record.
        ASSERT_EQ(wire.size(), 34u);
        DiscInformation d;
        std::memcpy(d.raw, wire.data(), wire.size());
        // From here on the accessors see host order. The length field arrives as 00 20; without
        // this step a little-endian host would read it as 0x2000 instead of 32.
        DiscInformation::FromWire(d.raw);
        EXPECT_EQ(d.Length(), 32) << "bytes after the length field";
        EXPECT_EQ(d.DiscStatus(), c.discStatus);
        EXPECT_EQ(d.Erasable(), c.erasable);
        EXPECT_EQ(d.FirstTrackOnDisc(), 1);
        EXPECT_EQ(d.RecordedSessions(), c.recordedSessions);
    }
}

TEST(MmcReplies, TrackInformationFieldsAndTheEmulatedRecorder)
{
    // The values differ from field to field, so two setters writing to each other's place would
    // show. The track number 0x0102 has different halves for the same reason: 0x02 belongs in byte
    // 2 and 0x01 far behind it in byte 32.
    TrackInformation t;
    t.SetLength(TrackInformation::kSize);
    t.SetTrackNumber(0x0102);
    t.SetSessionNumber(3);
    t.SetTrackMode(0x04);
    t.SetDataMode(0x01);
    t.SetValid(true, true);
    t.SetStart(0x11223344);
    t.SetNextWritable(0x100);
    t.SetFreeBlocks(0x200);
    t.SetPacketSize(16);
    t.SetSize(0x300);
    t.SetLastRecorded(0xFF);
    // MMC-6 6.27.3: track number LSB 2 and MSB 32, session 3 and 33, modes 5
    // and 6, valid bits 7, the 32-bit fields from 8 on (host order here).
    EXPECT_EQ(t.raw[2], 0x02);
    EXPECT_EQ(t.raw[32], 0x01);
    EXPECT_EQ(t.raw[3], 3);
    EXPECT_EQ(t.raw[5], 0x04);
    EXPECT_EQ(t.raw[6], 0x01);
    EXPECT_EQ(t.raw[7], 0x03);
    // The six fields follow one another without gaps, so field i starts at byte 8 + 4 * i: the
    // packet size, i = 3, is at byte 20 and the last one at byte 28.
    const uint32_t fields[] = {0x11223344, 0x100, 0x200, 16, 0x300, 0xFF};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(LoadHost32(t.raw + 8 + 4 * i), fields[i]) << i;
    EXPECT_TRUE(t.IsData());
    EXPECT_EQ(t.TrackNumber(), 0x0102);

    // The invisible track of a blank CD-R, as the emulated recorder sends it.
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    // Address type 1 with the number 0xFF asks for the invisible track. The reply carries its real
    // number, which is 1 on a blank disc, and not the 0xFF of the request.
    const std::vector<uint8_t> wire = Ask(recorder, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48, 0}, 48);
    ASSERT_GE(wire.size(), TrackInformation::kSize);
    TrackInformation invisible;
    std::memcpy(invisible.raw, wire.data(), TrackInformation::kSize);
    TrackInformation::FromWire(invisible.raw);
    EXPECT_EQ(invisible.TrackNumber(), 1);
    EXPECT_EQ(invisible.SessionNumber(), 1);
    EXPECT_TRUE(invisible.NextWritableValid());
    EXPECT_FALSE(invisible.LastRecordedValid());
    EXPECT_EQ(invisible.Start(), 0u);
    EXPECT_EQ(invisible.NextWritable(), 0u);
    EXPECT_GT(invisible.FreeBlocks(), 300000u);
    // Nothing has been written to the track, so its free space is its whole size. The line above
    // sets just a lower limit, which leaves the exact capacity of the emulated medium open.
    EXPECT_EQ(invisible.FreeBlocks(), invisible.Size());
}

TEST(MmcReplies, TocFormatsZeroAndOne)
{
    // MMC-6 6.26.3.2: two tracks (data, then audio) and the lead-out.
    const std::vector<uint8_t> mmc = {0x00, 0x1A, 0x01, 0x02,                           // header
                                      0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,   // track 1
                                      0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x12, 0x34,   // track 2
                                      0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x56, 0x78};  // lead-out
    // The builder fills in the length field by itself. It counts the bytes behind it: two for the
    // first and last track numbers and 3 * 8 for the descriptors, 26 or 0x1A. The first argument
    // of Add is the descriptor's second byte, whose low half is the control value: 0x14 reads back
    // as control 4.
    TocBuilder built(1, 2);
    built.Add(0x14, 1, 0);
    built.Add(0x10, 2, 0x1234);
    built.Add(0x14, TocReply::kLeadOut, 0x5678);
    EXPECT_EQ(built.Bytes(), mmc);

    struct Case {
        const char* what;
        size_t received;
        uint16_t declared;
        size_t descriptors;
    };
    // The number of descriptors follows the smaller of two limits. 20 received bytes hold the
    // header and (20 - 4) / 8 = 2 descriptors; a declared 0x12 covers 18 + 2 = 20 bytes and gives
    // 2 as well, although the third one was received.
    const Case cases[] = {
            {"whole", mmc.size(), 0x1A, 3},
            {"cut by the bytes that came back", 20, 0x1A, 2},
            {"cut by the declared length", mmc.size(), 0x12, 2},
            {"header only", 4, 0x1A, 0},
            {"nothing", 0, 0x1A, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = mmc;
        StoreBE16(bytes.data(), c.declared);
        // The buffer stays whole and just the view is shortened. A parser that read past the view
        // would find a believable descriptor there and return too many, which the count below
        // catches.
        const TocReply toc(ReplyView(bytes.data(), c.received));
        const std::vector<TocDescriptor> d = toc.Descriptors();
        ASSERT_EQ(d.size(), c.descriptors);
        if (c.received >= 4) {
            EXPECT_EQ(toc.First(), 1);
            EXPECT_EQ(toc.Last(), 2);
        }
        if (!d.empty()) {
            EXPECT_EQ(d[0].control, 0x04);
            EXPECT_EQ(d[0].track, 1);
        }
        if (d.size() == 3) {
            EXPECT_EQ(d[1].control, 0x00);
            EXPECT_EQ(d[1].address, 0x1234u);
            EXPECT_EQ(d[2].track, TocReply::kLeadOut);
            EXPECT_EQ(d[2].address, 0x5678u);
        }
    }
}

TEST(MmcReplies, AtipOfTheEmulatedRecorder)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdRw);
    const std::vector<uint8_t> wire = Ask(recorder, {0x43, 2, 4, 0, 0, 0, 0, 0, 28, 0}, 28);
    const AtipReply atip(ReplyView(wire.data(), wire.size()));
    EXPECT_TRUE(atip.A1Valid());
    // The three parts are minutes, seconds and frames. Comparing them as one vector shows the full
    // time when a part is wrong.
    EXPECT_EQ((std::vector<int>{atip.LeadInStart(0), atip.LeadInStart(1), atip.LeadInStart(2)}),
              (std::vector<int>{97, 27, 0}));
    ASSERT_TRUE(atip.HasLastLeadOutStart());
    EXPECT_EQ((std::vector<int>{atip.LastLeadOutStart(0), atip.LastLeadOutStart(1), atip.LastLeadOutStart(2)}),
              (std::vector<int>{79, 59, 74}));
    // Cut before the lead-out field: absent.
    EXPECT_FALSE(AtipReply(ReplyView(wire.data(), 14)).HasLastLeadOutStart());
}

TEST(MmcReplies, CapacitiesOfTheEmulatedRecorder)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdRam);
    const std::vector<uint8_t> capacity = Ask(recorder, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    const CapacityReply c(ReplyView(capacity.data(), capacity.size()));
    // This reply gives the address of the last block, while the format capacities below give the
    // number of blocks. The two therefore differ by one for the same medium: 2236703 and 2236704.
    EXPECT_EQ(c.LastLba(), 2236703u);
    EXPECT_EQ(c.BlockLength(), 2048u);

    const std::vector<uint8_t> buffer = Ask(recorder, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_EQ(BufferCapacityReply(ReplyView(buffer.data(), buffer.size())).BufferLength(), 4u << 20);

    const std::vector<uint8_t> formats = Ask(recorder, {0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x0C, 0}, 268);
    const FormatCapacitiesReply f(ReplyView(formats.data(), formats.size()));
    EXPECT_EQ(f.CurrentBlocks(), 2236704u);
    EXPECT_EQ(f.CurrentType(), FormatCapacitiesReply::kFormatted);
    EXPECT_EQ(f.CurrentBlockLength(), 2048u);
    ASSERT_EQ(f.FormattableCount(), 1u);
    EXPECT_EQ(f.FormatType(0), 0x00);
    EXPECT_EQ(f.FormattableBlocks(0), 2236704u);

    // A DVD-RW in restricted overwrite offers four formats; a list length
    // that claims fewer bytes than came back bounds them.
    recorder.InsertMedium(MediumKind::DvdRwRestricted);
    std::vector<uint8_t> rw = Ask(recorder, {0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x0C, 0}, 268);
    EXPECT_EQ(FormatCapacitiesReply(ReplyView(rw.data(), rw.size())).FormattableCount(), 4u);
    EXPECT_EQ(FormatCapacitiesReply(ReplyView(rw.data(), rw.size())).FormatType(2), 0x13);
    // Byte 3 is the list length: 8 bytes for the current capacity and 8 for each formattable one.
    // 8 + 16 leaves room for two formats, even though the bytes of all four are still in the
    // buffer.
    rw[3] = 8 + 16;
    EXPECT_EQ(FormatCapacitiesReply(ReplyView(rw.data(), rw.size())).FormattableCount(), 2u);
}

TEST(MmcReplies, ConfigurationOfTheEmulatedRecorder)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::DvdPlusRDualLayer);
    struct Case {
        uint16_t feature;
        bool present;
        bool current;
    };
    // The four cases cover the profile list, a feature the recorder has but that is not current
    // with this medium, one that is current, and one it lacks. The command's request type 2 asks
    // for the one named feature, so a lacking feature leaves no descriptor in the reply.
    const Case cases[] = {{0x0000, true, true}, {0x001E, true, false}, {0x003B, true, true}, {0x0028, false, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> wire =
                Ask(recorder, {0x46, 2, uint8_t(c.feature >> 8), uint8_t(c.feature), 0, 0, 0, 0x02, 0x00, 0}, 512);
        const ConfigurationReply reply(ReplyView(wire.data(), wire.size()));
        EXPECT_EQ(reply.CurrentProfile(), 0x002B);
        EXPECT_EQ(reply.HasFeature(), c.present) << std::hex << c.feature;
        // Without a descriptor there is no feature code or current bit to read, so the remaining
        // checks apply to present features alone.
        if (!c.present)
            continue;
        EXPECT_EQ(reply.FeatureCode(), c.feature);
        EXPECT_EQ(ConfigurationReply::IsCurrent(reply.Feature()), c.current) << std::hex << c.feature;
        if (c.feature == 0x0000) {
            const ReplyView list = reply.Feature();
            bool found = false;
            for (size_t n = 0; n < ConfigurationReply::ProfileCount(list); ++n)
                found = found || ConfigurationReply::Profile(list, n) == 0x002B;
            EXPECT_TRUE(found);
        }
    }
}

TEST(MmcReplies, WriteParametersPageFields)
{
    // Bytes 2 and 3 of page 05h for the write methods (MMC-6 7.5.4).
    struct Case {
        const char* what;
        bool bufe, linkSizeValid, test;
        uint8_t writeType, multiSession;
        bool fixedPacket;
        uint8_t trackMode;
        uint8_t byte2, byte3;
    };
    // In byte 2 the flags are 0x40, 0x20 and 0x10 above the write type; in byte 3 the
    // multi-session value sits in the top two bits and fixed packet is 0x20. The incremental case
    // gives 0x40 | 0x20 | 0 = 0x60 and 3 << 6 | 0x20 | 5 = 0xE5.
    const Case cases[] = {
            {"CD track at once, open", true, false, false, 1, 3, false, 4, 0x41, 0xC4},
            {"DVD-R incremental, open", true, true, false, 0, 3, true, 5, 0x60, 0xE5},
            {"DVD-R at once, test", false, false, true, 2, 0, false, 5, 0x12, 0x05},
            {"raw", false, false, false, 3, 0, false, 4, 0x03, 0x04},
            {"layer jump", true, false, false, 4, 0, true, 5, 0x44, 0x25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteParametersPage page;
        page.raw[2] = 0x80;  // reserved: kept by SetWriteMode
        page.SetWriteMode(c.bufe, c.linkSizeValid, c.test, c.writeType);
        page.SetTrackMode(c.multiSession, c.fixedPacket, false, c.trackMode);
        EXPECT_EQ(page.raw[2], c.byte2 | 0x80);
        EXPECT_EQ(page.raw[3], c.byte3);
        EXPECT_EQ(page.WriteType(), c.writeType);
        EXPECT_EQ(page.BufferUnderrunProtection(), c.bufe);
        EXPECT_EQ(page.TestWrite(), c.test);
        EXPECT_EQ(page.MultiSession(), c.multiSession);
        EXPECT_EQ(page.FixedPacket(), c.fixedPacket);
        page.ClearReservedAndApplicationCode();
        EXPECT_EQ(page.raw[2], c.byte2);
    }
    WriteParametersPage page;
    page.SetAudioPauseLength(150);
    page.SetPacketSize(16);
    // The page is held in wire order, high byte first, so it needs no conversion before it is
    // sent: 150 is 0x0096, stored as 00 96.
    EXPECT_EQ(page.raw[14], 0x00);
    EXPECT_EQ(page.raw[15], 0x96);
    EXPECT_EQ(LoadBE32(page.raw + 10), 16u);
    EXPECT_TRUE(page.SetMcn(KString("0123456789012")));
    EXPECT_TRUE(page.SetIsrc(KString("USRC17607839")));
    // The text is preceded by a byte whose top bit marks it as valid: byte 16 for the 13 digits
    // from 17 on, and byte 32 for the ISRC.
    EXPECT_EQ(page.raw[16], 0x80);
    EXPECT_EQ(0, std::memcmp(page.raw + 17, "0123456789012", 13));
    EXPECT_EQ(page.raw[32], 0x80);
    EXPECT_EQ(page.Isrc(), KString("USRC17607839"));
    // Twelve digits are one short of the fixed length. The ISRC below has its full twelve
    // characters and is refused for the control character at its end, so length and content are
    // both tested.
    EXPECT_FALSE(page.SetMcn(KString("012345678901")));
    EXPECT_EQ(page.raw[16], 0) << "a refused text clears the field";
    EXPECT_FALSE(page.SetIsrc(KString("USRC1760783\x01")));
    EXPECT_TRUE(page.Mcn().IsEmpty());
}

TEST(MmcReplies, WriteParametersPageTakenByTheEmulatedRecorder)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    std::vector<uint8_t> sense = Ask(recorder, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 64, 0}, 64);
    ASSERT_GE(sense.size(), ModeHeader::kSize + WriteParametersPage::kSize);
    WriteParametersPage page;
    std::memcpy(page.raw, sense.data() + ModeHeader::kSize, WriteParametersPage::kSize);
    EXPECT_EQ(page.raw[ModeHeader::kPageCode], WriteParametersPage::kCode);
    EXPECT_EQ(page.AudioPauseLength(), 150);
    EXPECT_EQ(page.DataBlockType(), 8);

    page.SetWriteMode(false, false, false, WriteParametersPage::kSessionAtOnce);
    page.SetTrackMode(3, false, false, 4);
    ASSERT_TRUE(page.SetMcn(KString("0123456789012")));
    // The parameter list is a zeroed mode header followed by the page. The page is the one sensed
    // above with a few fields changed, so the rest goes back as the recorder gave it. The command
    // block takes the list size in a single byte, so the list has to stay below 256 bytes.
    std::vector<uint8_t> list(ModeHeader::kSize, 0);
    list.insert(list.end(), page.raw, page.raw + WriteParametersPage::kSize);
    const Platform::ScsiOutcome o = recorder.Execute({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(list.size()), 0},
                                                     list.data(), static_cast<uint32_t>(list.size()), kOut);
    ASSERT_TRUE(o.Succeeded());
    sense = Ask(recorder, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 64, 0}, 64);
    WriteParametersPage back;
    std::memcpy(back.raw, sense.data() + ModeHeader::kSize, WriteParametersPage::kSize);
    EXPECT_EQ(back.WriteType(), WriteParametersPage::kSessionAtOnce);
    EXPECT_EQ(back.MultiSession(), 3);
    EXPECT_EQ(back.Mcn(), KString("0123456789012"));
}

TEST(MmcReplies, CapabilitiesRecordAndWriteSpeedsOfTheEmulatedRecorder)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    std::vector<uint8_t> wire = Ask(recorder, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 44, 0}, 44);
    // This record covers the mode header and the page together, unlike WriteParametersPage, so the
    // reply is copied from its first byte. PageByte and PageField take offsets within the page.
    ASSERT_EQ(wire.size(), CapabilitiesRecord::kSize);
    CapabilitiesRecord record;
    std::memcpy(record.raw, wire.data(), wire.size());
    CapabilitiesRecord::FromWire(record.raw);
    EXPECT_EQ(record.PageCode(), CapabilitiesRecord::kCode);
    EXPECT_EQ(record.PageByte(CapabilitiesRecord::kWriteCapabilities) & 0x37, 0x37);
    EXPECT_EQ(record.PageField(CapabilitiesRecord::kMaxWriteSpeed), 7056);
    EXPECT_EQ(record.PageField(CapabilitiesRecord::kVolumeLevels), 256);

    // SET STREAMING with one performance descriptor, then the write speeds.
    recorder.InsertMedium(MediumKind::DvdPlusR);
    PerformanceDescriptor descriptor;
    descriptor.Set(0, 22160, 1000, 11080, 1000);
    EXPECT_EQ(LoadBE32(descriptor.raw + 20), 11080u);
    // The descriptor asks for 11080 in 1000 milliseconds, and the recorder then reports 11080 as
    // its selected write speed. The mode page has to be sensed again to see it; the record still
    // holds the values of the CD-R.
    ASSERT_TRUE(recorder.Execute({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, descriptor.raw, 28, kOut).Succeeded());
    wire = Ask(recorder, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 44, 0}, 44);
    std::memcpy(record.raw, wire.data(), wire.size());
    CapabilitiesRecord::FromWire(record.raw);
    EXPECT_EQ(record.PageField(CapabilitiesRecord::kSelectedWriteSpeed), 11080);

    const std::vector<uint8_t> performance =
            Ask(recorder, {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 32, WriteSpeedsReply::kType, 0}, 8 + 16 * 32);
    const WriteSpeedsReply speeds(ReplyView(performance.data(), performance.size()));
    ASSERT_EQ(speeds.Count(), 4u);
    EXPECT_EQ(speeds.WriteSpeed(0), 22160u) << "fastest first";
    // 8 bytes of header, one whole descriptor of 16 and 15 bytes of the next: the incomplete one
    // is not counted.
    EXPECT_EQ(WriteSpeedsReply(ReplyView(performance.data(), 8 + 16 + 15)).Count(), 1u) << "a cut descriptor";
}

TEST(MmcReplies, FormatUnitListOnTheWire)
{
    // MMC-6 6.5.3: FOV and IMMED, descriptor length 8, blocks, type and
    // sub-type, the type parameter.
    FormatUnitList list;
    // The format type occupies the upper six bits of its byte: 0x26 << 2 is 0x98, and 0x13 << 2 is
    // 0x4C below. The accessors are read before ToWire, which reorders the bytes in place. A block
    // count of all ones looks alike in either order, so the second list, with 0x1234, is the one
    // that shows the reordering.
    list.Set(0x26, 0, 0xFFFFFFFF, 0);
    EXPECT_EQ(list.Blocks(), 0xFFFFFFFFu);
    EXPECT_EQ(list.FormatType(), 0x26);
    FormatUnitList::ToWire(list.raw);
    EXPECT_EQ(std::vector<uint8_t>(list.raw, list.raw + FormatUnitList::kSize),
              (std::vector<uint8_t>{0x00, 0x82, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x98, 0x00, 0x00, 0x00}));
    FormatUnitList dvdrw;
    dvdrw.Set(0x13, 0, 0x1234, 16);
    EXPECT_EQ(dvdrw.Parameter(), 16);
    FormatUnitList::ToWire(dvdrw.raw);
    EXPECT_EQ(std::vector<uint8_t>(dvdrw.raw, dvdrw.raw + FormatUnitList::kSize),
              (std::vector<uint8_t>{0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x12, 0x34, 0x4C, 0x00, 0x00, 0x10}));
}

}  // namespace
