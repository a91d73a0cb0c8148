// Session-at-once writing from a cue sheet and raw writing with the 96-byte
// P-W sub-channel: the session recorded, its TOC and sub-channel.
#include "testing/CdSectorCoder.h"
#include "testing/CdSubchannel.h"
#include "testing/tests/RecorderScript.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Testing {
namespace {

using Entry = std::array<uint8_t, 8>;

// Builds one 8-byte cue sheet entry: control in the high four bits of byte 0 with a 1 below it,
// then track, index, data form, a zero byte and the address as binary (not BCD) minutes, seconds
// and frames. Position(4, 2, 1, 0x10, 450) gives 41 02 01 10 00 00 08 00, since 450 + 150 frames
// are 8 seconds.
Entry Position(uint8_t ctl, uint8_t track, uint8_t index, uint8_t form, int32_t lba)
{
    uint8_t m = 0, s = 0, f = 0;
    CdSectorCoder::LbaToMsf(lba, m, s, f);
    return {static_cast<uint8_t>(ctl << 4 | 1), track, index, form, 0, m, s, f};
}

// Keeps the entries in the order given and adds nothing between them, so the result is a multiple
// of 8 bytes and a test can put entries in a wrong order on purpose.
std::vector<uint8_t> Join(std::initializer_list<Entry> entries)
{
    std::vector<uint8_t> cue;
    for (const Entry& e : entries)
        cue.insert(cue.end(), e.begin(), e.end());
    return cue;
}

class SessionAtOnce : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder_.SetStrict(true);
        recorder_.InsertMedium(MediumKind::CdR);
        // Session at once, no multi-session: the disc is closed afterwards.
        ASSERT_TRUE(s_.SetWritePage([](uint8_t* p) {
                          // The write type is in the low four bits of byte 2. The multi-session
                          // field is the top two bits of byte 3, which 0x04 leaves at 0; the tests
                          // that expect disc status 2 after the flush depend on it.
                          p[2] = 0x02;
                          p[3] = 0x04;
                      }).Succeeded());
    }

    // Track 1: audio LBA 0-299 (generated pregap before it); track 2: Mode 1
    // data with a 150-block pregap at 300, index 1 at 450; lead-out at 650.
    std::vector<uint8_t> AudioAndDataCue()
    {
        // The catalogue number and the ISRC each take two entries: "0123456" and "789012" make the
        // 13 digits read back at the end of the layout test. From LBA 0 to the lead-out the host
        // owes 650 blocks, 300 of audio and 350 of data, the data pregap included.
        return Join({{0x02, '0', '1', '2', '3', '4', '5', '6'},
                     {0x02, '7', '8', '9', '0', '1', '2', 0},
                     Position(0, 0, 0, 0x01, -150),
                     Position(0, 1, 0, 0x01, -150),
                     {0x03, 1, 'U', 'S', 'A', 'B', 'C', '1'},
                     {0x03, 1, '2', '3', '4', '5', '6', '7'},
                     Position(0, 1, 1, 0x00, 0),
                     Position(4, 2, 0, 0x10, 300),
                     Position(4, 2, 1, 0x10, 450),
                     Position(4, 0xAA, 1, 0x14, 650)});
    }

    EmulatedRecorder recorder_;
    // Must stay declared after recorder_, which it is constructed from: members are initialized in
    // order of declaration.
    RecorderScript s_{recorder_};
};

TEST_F(SessionAtOnce, RecordsTheLayoutOfTheCueSheet)
{
    ASSERT_TRUE(s_.SendCueSheet(AudioAndDataCue()).Succeeded());
    std::vector<uint8_t> audio(300 * 2352);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>(i);
    // Each block is filled with its number within this transfer, modulo 256, so a block read back
    // tells where it came from.
    std::vector<uint8_t> data(350 * 2048);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i / 2048);
    // The generated pregap needs no data: the host starts at LBA 0.
    EXPECT_EQ(SenseText(s_.Write10(1, 1, audio.data(), 2352)), "4/0/2 05/21/02");
    ASSERT_TRUE(s_.Write10(0, 300, audio.data(), 2352).Succeeded());
    // The block size changes from 2352 to 2048 bytes at LBA 300, where the cue sheet changes the
    // data form. The 350 blocks start with the 150 of track 2's pregap, which the host sends
    // itself here.
    ASSERT_TRUE(s_.Write10(300, 350, data.data()).Succeeded());
    ASSERT_TRUE(s_.Flush().Succeeded());

    std::vector<uint8_t> toc;
    ASSERT_TRUE(s_.ReadToc(0, false, 0, toc).Succeeded());
    // The length does not count its own two bytes: 2 bytes for the first and last track numbers
    // and three 8-byte descriptors (track 1, track 2, lead-out) make 26.
    ASSERT_EQ(LoadBE16(&toc[0]), 2 + 3 * 8);
    EXPECT_EQ(toc[5], 0x10) << "track 1: audio";
    EXPECT_EQ(LoadBE32(&toc[8]), 0u);
    EXPECT_EQ(toc[13], 0x14) << "track 2: data";
    // A track's TOC address is that of its index 1, so 450 and not the pregap's 300.
    EXPECT_EQ(LoadBE32(&toc[16]), 450u);
    EXPECT_EQ(toc[22], 0xAA);
    EXPECT_EQ(LoadBE32(&toc[24]), 650u);

    std::vector<uint8_t> full;
    ASSERT_TRUE(s_.ReadToc(2, false, 1, full).Succeeded());
    // The length again leaves out its own two bytes but counts the two session numbers; what
    // remains is 11-byte entries that begin at offset 4.
    const size_t entries = (LoadBE16(&full[0]) - 2) / 11;
    bool sawLeadOut = false;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = &full[4 + 11 * i];
        if (e[3] == 0xA2) {
            sawLeadOut = true;
            // 650 + 150 = 800 frames, which is 10 seconds and 50 frames.
            EXPECT_EQ((std::vector<int>{e[8], e[9], e[10]}), (std::vector<int>{0, 10, 50})) << "lead-out 00:10:50";
        }
    }
    // Without this check the loop would pass when no A2 entry is there at all.
    EXPECT_TRUE(sawLeadOut);

    std::vector<uint8_t> info;
    ASSERT_TRUE(s_.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 2) << "closed";
    std::vector<uint8_t> track;
    ASSERT_TRUE(s_.TrackInformation(2, track).Succeeded());
    EXPECT_EQ(LoadBE32(&track[8]), 450u);
    // The size runs from index 1 to the lead-out, 650 - 450 = 200, without the pregap.
    EXPECT_EQ(LoadBE32(&track[24]), 200u);

    // Sub-channel Q: counting down in the pregap of track 2, up in track 1.
    std::vector<uint8_t> q;
    ASSERT_TRUE(s_.ReadCd(400, 1, 0x00, 2, q, 16).Succeeded());
    // LBA 400 is 50 frames before index 1 at 450, so the relative time is 00:00:50, in BCD and
    // with index 0.
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3], q[4], q[5]}), (std::vector<int>{0x41, 0x02, 0x00, 0, 0, 0x50}));
    ASSERT_TRUE(s_.ReadCd(10, 1, 0x10, 2, q, 2352 + 16).Succeeded());
    EXPECT_EQ(0, std::memcmp(q.data(), audio.data() + 10 * 2352, 2352));
    // The 16 bytes of Q follow the 2352 bytes of audio. Offsets 2359 to 2361 are bytes 7 to 9 of
    // Q, the absolute time in BCD: LBA 10 is 00:02:10.
    EXPECT_EQ((std::vector<int>{q[2352], q[2353], q[2354], q[2359], q[2360], q[2361]}),
              (std::vector<int>{0x01, 0x01, 0x01, 0x00, 0x02, 0x10}));

    std::vector<uint8_t> sector(2048);
    ASSERT_TRUE(s_.Read10(460, 1, sector.data()).Succeeded());
    // The transfer of data began at LBA 300, so LBA 460 holds its block 160.
    EXPECT_EQ(sector[0], 160);
    EXPECT_EQ(SenseText(s_.Read10(10, 1, sector.data())), "4/0/2 05/64/00") << "audio has no 2048-byte user data";

    std::vector<uint8_t> mcn(24);
    ASSERT_TRUE(
            recorder_.Execute({0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}, mcn.data(), 24, RecorderScript::kIn).Succeeded());
    EXPECT_EQ(mcn[8] & 0x80, 0x80);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&mcn[9]), 13), "0123456789012");
    // front() on an empty list is no problem here: gtest evaluates the streamed message only when
    // the expectation fails.
    EXPECT_TRUE(recorder_.GetStrictViolations().empty()) << recorder_.GetStrictViolations().front();
}

TEST_F(SessionAtOnce, RefusesBadCueSheetsAndIncompleteSessions)
{
    struct Case {
        const char* why;
        std::vector<uint8_t> cue;
    };
    const Case cases[] = {
            {"no lead-in", Join({Position(4, 1, 1, 0x10, 0), Position(4, 0xAA, 1, 0x14, 100)})},
            {"no lead-out", Join({Position(4, 0, 0, 0x01, -150), Position(4, 1, 1, 0x10, 0)})},
            {"track 2 before 1",
             Join({Position(4, 0, 0, 0x01, -150), Position(4, 2, 1, 0x10, 0), Position(4, 0xAA, 1, 0x14, 9)})},
            {"time goes back", Join({Position(4, 0, 0, 0x01, -150), Position(4, 1, 1, 0x10, 100),
                                     Position(4, 2, 1, 0x10, 50), Position(4, 0xAA, 1, 0x14, 200)})},
            {"unknown data form",
             Join({Position(4, 0, 0, 0x01, -150), Position(4, 1, 1, 0x3F, 0), Position(4, 0xAA, 1, 0x14, 9)})},
            {"not at the next writable address",
             Join({Position(4, 0, 0, 0x01, -150), Position(4, 1, 1, 0x10, 16), Position(4, 0xAA, 1, 0x14, 99)})},
    };
    // The same sense answers every case, so only the streamed text tells which sheet was taken or
    // refused differently.
    for (const Case& c : cases)
        EXPECT_EQ(SenseText(s_.SendCueSheet(c.cue)), "4/0/2 05/26/00") << c.why;
    // 12 bytes are one and a half entries; the length is refused with a sense of its own, apart
    // from that for bad contents.
    EXPECT_EQ(SenseText(s_.SendCueSheet(std::vector<uint8_t>(12))), "4/0/2 05/1A/00") << "not whole entries";

    // The same recorder must still accept a good sheet after all the refusals. Then 10 of the 650
    // blocks are written, so that the flush finds the session incomplete.
    ASSERT_TRUE(s_.SendCueSheet(AudioAndDataCue()).Succeeded());
    std::vector<uint8_t> audio(10 * 2352);
    ASSERT_TRUE(s_.Write10(0, 10, audio.data(), 2352).Succeeded());
    EXPECT_EQ(SenseText(s_.Flush()), "4/0/2 05/2C/00") << "the session was not written to its end";
    std::vector<uint8_t> info;
    ASSERT_TRUE(s_.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 0) << "nothing recorded";
}

TEST_F(SessionAtOnce, CdTextFromTheLeadInIsReadBack)
{
    // Two CD-Text packs (title of the disc and of track 1), as 6-bit symbols.
    const uint8_t packs[2][18] = {{0x80, 0x00, 0x00, 0x00, 'D', 'I', 'S', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34},
                                  {0x80, 0x01, 0x01, 0x00, 'S', 'O', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0x56, 0x78}};
    std::vector<uint8_t> symbols;
    // Four packs of 18 bytes become 4 * 24 = 96 symbols, just one 96-byte lead-in block, so the
    // two packs go in twice.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* pack = packs[i % 2];
        for (int g = 0; g < 6; ++g) {
            // Three bytes make 24 bits, cut into four symbols from the top: 80 00 00 becomes 20 00
            // 00 00.
            const uint32_t bits = static_cast<uint32_t>(pack[3 * g] << 16 | pack[3 * g + 1] << 8 | pack[3 * g + 2]);
            for (int k = 3; k >= 0; --k)
                symbols.push_back(static_cast<uint8_t>((bits >> (6 * k)) & 0x3F));
        }
    }
    const int32_t leadIn = -11625;
    std::vector<uint8_t> cue = Join({Position(0, 0, 0, 0x41, leadIn), Position(0, 1, 0, 0x01, -150),
                                     Position(0, 1, 1, 0x00, 0), Position(0, 0xAA, 1, 0x01, 75)});
    ASSERT_TRUE(s_.SendCueSheet(cue).Succeeded());
    std::vector<uint8_t> leadInData;
    for (int32_t lba = leadIn; lba < -150; ++lba)
        leadInData.insert(leadInData.end(), symbols.begin(), symbols.end());
    for (int32_t lba = leadIn; lba < -150; lba += 500) {
        // The lead-in is 11475 blocks: 22 writes of 500 and a last one of 475, which ends right
        // before the pregap at -150.
        const uint16_t n = static_cast<uint16_t>(std::min(500, -150 - lba));
        ASSERT_TRUE(s_.Write10(lba, n, leadInData.data() + static_cast<size_t>(lba - leadIn) * 96, 96).Succeeded());
    }
    std::vector<uint8_t> audio(75 * 2352);
    ASSERT_TRUE(s_.Write10(0, 75, audio.data(), 2352).Succeeded());
    ASSERT_TRUE(s_.Flush().Succeeded());
    std::vector<uint8_t> text;
    ASSERT_TRUE(s_.ReadToc(5, false, 0, text, 4 + 36).Succeeded());
    // Although the packs were repeated through the whole lead-in, the answer must hold each once:
    // 2 + 2 * 18 bytes.
    EXPECT_EQ(LoadBE16(&text[0]), 2 + 36);
    EXPECT_EQ(0, std::memcmp(&text[4], packs[0], 18));
    EXPECT_EQ(0, std::memcmp(&text[22], packs[1], 18));
}

// No cue sheet is sent here: the test puts track 1 and the lead-out into the Q frames of the
// lead-in, and the TOC read back must agree with them.
TEST(RawWriting, SessionLayoutComesFromTheLeadInSubchannel)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    RecorderScript s(recorder);
    // Raw, data block type 3 (2352 + 96 raw P-W).
    ASSERT_TRUE(s.SetWritePage([](uint8_t* p) {
                     p[2] = 0x03;
                     p[3] = 0x04;
                     p[4] = 0x03;
                 }).Succeeded());
    const int32_t leadIn = -11625, trackLength = 40, leadOut = trackLength;
    std::vector<uint8_t> user(2048);
    // Composes one raw block of 2448 bytes: 2352 of main channel, then 96 of interleaved
    // sub-channel. It chooses the area by the address alone, so one write may cross from the
    // lead-in into the pregap.
    auto compose = [&](int32_t lba, uint8_t* out) {
        QFrame q;
        bool p = false;
        if (lba < -150) {
            // Four frames take turns: first track (A0), last track (A1), lead-out (A2) and the
            // start of track 1 at 00:02:00, which is LBA 0. Their times are given in BCD.
            const int i = (lba - leadIn) % 4;
            q = i == 0   ? CdSubchannel::MakeLeadIn(4, 0xA0, 0x01, 0x00, 0x00, lba)
                : i == 1 ? CdSubchannel::MakeLeadIn(4, 0xA1, 0x01, 0x00, 0x00, lba)
                : i == 2 ? CdSubchannel::MakeLeadIn(4, 0xA2, 0x00, 0x02, 0x40, lba)  // lead-out 00:02:40 = LBA 40
                         : CdSubchannel::MakeLeadIn(4, 0x01, 0x00, 0x02, 0x00, lba);
            std::memset(out, 0, 2352);
        } else if (lba < 0) {
            // The relative time counts down to the track, from 150 at LBA -150 to 1 at LBA -1.
            q = CdSubchannel::MakePosition(4, 1, 0, -lba, lba);
            p = true;
            CdSectorCoder::EncodeZeroMode1(lba, out);
            CdSectorCoder::Scramble(out);
        } else if (lba < leadOut) {
            q = CdSubchannel::MakePosition(4, 1, 1, lba, lba);
            std::memset(user.data(), lba, user.size());
            CdSectorCoder::EncodeMode1(lba, user.data(), out);
            // Scrambling comes after the encoding, as the sector must be complete first. The read
            // of LBA 7 below expects plain data again.
            CdSectorCoder::Scramble(out);
        } else {
            q = CdSubchannel::MakePosition(4, 0xAA, 1, lba - leadOut, lba);
            p = true;
            CdSectorCoder::EncodeZeroMode1(lba, out);
            CdSectorCoder::Scramble(out);
        }
        CdSubchannel::Interleave(p, q, out + 2352);
    };
    std::vector<uint8_t> packet(26 * 2448);
    const int32_t end = leadOut + 100;
    for (int32_t lba = leadIn; lba < end; lba += 26) {
        // From -11625 to 140 there are 11765 sectors: 452 writes of 26 and a last one of 13.
        const uint16_t n = static_cast<uint16_t>(std::min(26, end - lba));
        for (int i = 0; i < n; ++i)
            compose(lba + i, &packet[static_cast<size_t>(i) * 2448]);
        ASSERT_TRUE(s.Write10(lba, n, packet.data(), 2448).Succeeded()) << lba;
    }
    ASSERT_TRUE(s.Flush().Succeeded());

    std::vector<uint8_t> toc;
    ASSERT_TRUE(s.ReadToc(0, false, 0, toc).Succeeded());
    EXPECT_EQ(toc[3], 1);
    EXPECT_EQ(toc[5], 0x14);
    EXPECT_EQ(LoadBE32(&toc[16]), static_cast<uint32_t>(leadOut));
    std::vector<uint8_t> sector(2048);
    ASSERT_TRUE(s.Read10(7, 1, sector.data()).Succeeded());
    EXPECT_EQ(sector[100], 7) << "stored unscrambled";
    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    EXPECT_EQ(info[2] & 0x03, 2) << "no B0 pointer: closed";
    // The raw sub-channel reads back as written.
    std::vector<uint8_t> raw;
    ASSERT_TRUE(s.ReadCd(-5, 1, 0x00, 1, raw, 96).Succeeded());
    EXPECT_EQ(CdSubchannel::ExtractQ(raw.data()), CdSubchannel::MakePosition(4, 1, 0, 5, -5));
}

TEST(RawWriting, MustStartAtTheLeadIn)
{
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    RecorderScript s(recorder);
    ASSERT_TRUE(s.SetWritePage([](uint8_t* p) {
                     p[2] = 0x03;
                     p[4] = 0x03;
                 }).Succeeded());
    std::vector<uint8_t> packet(2448);
    EXPECT_EQ(SenseText(s.Write10(0, 1, packet.data(), 2448)), "4/0/2 05/21/02");
    // The address is now right, but the write page selects blocks of 2352 + 96 bytes, so a length
    // counted in 2352-byte blocks is refused.
    EXPECT_EQ(SenseText(s.Write10(-11625, 1, packet.data(), 2352)), "4/0/2 05/24/00") << "2448 bytes a sector";
}

}  // namespace
}  // namespace Testing
