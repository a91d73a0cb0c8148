// The CD image recorder: sectors stored in the order received (a pregap's
// negative addresses dropped), the layout it reports back, and the capacity
// the media queries read from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "devices/cd/CueSheetFile.h"
#include "devices/image/CDImageDevice.h"
#include "devices/image/CueBinImageDevice.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/image/VDImageDevice.h"
#include "devices/media/MediumCapacity.h"
#include "devices/recorder/SenseCode.h"
#include "testing/CdSubchannel.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib;

namespace {

std::uint32_t Host32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// count sectors of 2048 bytes, sector i filled with first + i.
bool WriteRun(MMDevice& d, std::int32_t lba, std::uint16_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> data(count * 2048u);
    for (std::uint16_t i = 0; i < count; ++i)
        std::memset(data.data() + i * 2048u, first + i, 2048);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    return d.Write10(static_cast<std::uint32_t>(lba), count, &buffer);
}

TEST(CDImageDevice, APregapIsDroppedAndSectorsAreAppended)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("cd.iso");
    CDImageDevice d(KString(path.c_str()), true);
    EXPECT_EQ(MediumType::kCDRW, d.GetMediumType().GetCode());

    ASSERT_TRUE(WriteRun(d, -150, 10, 1));  // wholly in the pregap
    ASSERT_TRUE(d.FlushCache(0, false));
    EXPECT_EQ(0, qlntest::FileSize(path));
    ASSERT_TRUE(WriteRun(d, -150, 200, 0));  // the last 50 are kept
    ASSERT_TRUE(WriteRun(d, 50, 2, 200));
    ASSERT_TRUE(d.FlushCache(0, false));
    EXPECT_EQ(52 * 2048, qlntest::FileSize(path));

    std::vector<std::uint8_t> sector(2048);
    CommandBuffer buffer(sector.data(), 2048);
    ASSERT_TRUE(d.Read10(0, 1, &buffer));
    EXPECT_EQ(150, sector[0]);  // the 151st sector of the run
    ASSERT_TRUE(d.Read10(51, 1, &buffer));
    EXPECT_EQ(201, sector[2047]);
}

TEST(CDImageDevice, TheLayoutWrittenIsReportedBack)
{
    ScratchDir scratch;
    CDImageDevice d(KString(scratch.Path("cd.iso").c_str()), true);
    std::uint8_t info[kDiscInformationSize];
    ASSERT_TRUE(d.ReadDiscInformation(info));
    EXPECT_EQ(0x10, info[2]);  // empty disc
    std::uint8_t track[kTrackInformationSize];
    ASSERT_TRUE(d.ReadTrackInformation(1, track, 1));
    EXPECT_EQ(0xFFFFFF00u, Host32(track + 24));
    // Nothing written yet: no limit on what fits.
    EXPECT_EQ(0xFFFFFFFFu, GetMediumCapacity(d));

    ASSERT_TRUE(WriteRun(d, 0, 20, 0));
    ASSERT_TRUE(d.FlushCache(0, false));
    ASSERT_TRUE(d.ReadDiscInformation(info));
    EXPECT_EQ(0x1E, info[2]);  // complete disc
    EXPECT_EQ(1, info[4]);     // one session
    EXPECT_EQ(1, info[6]);     // its last track
    ASSERT_TRUE(d.ReadTrackInformation(1, track, 1));
    EXPECT_EQ(0u, Host32(track + 8));
    EXPECT_EQ(20u, Host32(track + 24));
    ASSERT_TRUE(d.ReadTrackInformation(255, track, 1));
    EXPECT_EQ(20u + 152u, Host32(track + 12));  // behind the track and its gap
    EXPECT_FALSE(d.ReadTrackInformation(2, track, 1));
    EXPECT_EQ(0x24, d.GetSenseData()[12]);
}

// Raw writing (whole frames with their sub-channel) has no place in a plain
// image: its write parameters are refused; a BIN with its cue sheet takes them.
TEST(CDImageDevice, RawWritingIsRefusedByAPlainImage)
{
    ScratchDir scratch;
    CDImageDevice plain(KString(scratch.Path("cd.iso").c_str()), true);
    std::uint8_t page[kWriteParamsPageSize] = {};
    ASSERT_TRUE(plain.GetWriteParams(page));
    page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | 3);
    EXPECT_FALSE(plain.SetWriteParams(page));
    EXPECT_EQ(0x26, plain.GetSenseData()[12]);
    page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | 2);
    EXPECT_TRUE(plain.SetWriteParams(page));
    CueBinImageDevice bin(KString(scratch.Path("cd.bin").c_str()), true);
    page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | 3);
    EXPECT_TRUE(bin.SetWriteParams(page));
}

TEST(CDImageDevice, TheFactoryMakesItForCDMedia)
{
    ScratchDir scratch;
    std::unique_ptr<MMDevice> d(
            CreateImageDevice(KString(scratch.Path("cd.iso").c_str()), true, MediumType(MediumType::kCDR), nullptr));
    EXPECT_NE(nullptr, dynamic_cast<CDImageDevice*>(d.get()));
}

// The end of a job: a BIN/CUE recorder whose track-at-once session was not
// closed completes its cue sheet as closing would; a failed job's recorder
// removes the BIN and the cue sheet it created, and nothing it did not.
TEST(CueBinImageDevice, CompletingWritesTheCueSheetDiscardingRemovesWhatItCreated)
{
    ScratchDir scratch;
    CueBinImageDevice open(KString(scratch.Path("open.bin").c_str()), true);
    ASSERT_TRUE(WriteRun(open, 0, 10, 1));
    EXPECT_EQ(0, open.CompleteWriting());
    EXPECT_EQ(10 * 2352, qlntest::FileSize(scratch.Path("open.bin")));
    const auto sheet = ParseCueSheetFile(KString(scratch.Path("open.cue").c_str()));
    ASSERT_EQ(1u, sheet->files.at(0).tracks.size());
    EXPECT_EQ(10, sheet->files.at(0).tracks[0].length);

    CueBinImageDevice failed(KString(scratch.Path("failed.bin").c_str()), true);
    ASSERT_TRUE(WriteRun(failed, 0, 4, 1));
    ASSERT_TRUE(failed.CloseTrackSession(true));
    ASSERT_GE(qlntest::FileSize(scratch.Path("failed.cue")), 0);
    failed.DiscardWriting();
    EXPECT_EQ(-1, qlntest::FileSize(scratch.Path("failed.bin")));
    EXPECT_EQ(-1, qlntest::FileSize(scratch.Path("failed.cue")));

    const std::string kept = scratch.Write("kept.bin", std::string(2352, 'k'));
    CueBinImageDevice over(KString(kept.c_str()), false);
    ASSERT_TRUE(WriteRun(over, 0, 1, 1));
    ASSERT_TRUE(over.CloseTrackSession(true));
    over.DiscardWriting();
    EXPECT_EQ(2352, qlntest::FileSize(kept));
    EXPECT_EQ(-1, qlntest::FileSize(scratch.Path("kept.cue")));
}

// count sectors of the given size, every byte of sector i first + i.
bool WriteSized(MMDevice& d, std::int32_t lba, std::uint16_t count, std::uint32_t size, std::uint8_t first)
{
    std::vector<std::uint8_t> data(std::size_t{count} * size);
    for (std::uint16_t i = 0; i < count; ++i)
        std::memset(data.data() + std::size_t{i} * size, first + i, size);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    return d.Write10(static_cast<std::uint32_t>(lba), count, &buffer);
}

void SetWriteType(MMDevice& d, std::uint8_t type)
{
    std::uint8_t page[kWriteParamsPageSize] = {};
    ASSERT_TRUE(d.GetWriteParams(page));
    page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | type);
    ASSERT_TRUE(d.SetWriteParams(page));
}

// Track at once, each recorder ends a track with what stands between two
// tracks (the pause of audio, 152 empty sectors of a Video CD): in front of
// the next track, never behind the last one, so the last track's length in
// the cue sheet is its own.
TEST(CueBinImageDevice, TrackAtOnceGapsStandBetweenTracksOnly)
{
    ScratchDir scratch;
    const struct {
        const char* name;
        std::uint32_t firstSize;  // the host's first track
        std::uint32_t size;       // the host's later tracks
        std::uint32_t stored;     // per sector in the BIN
        std::uint32_t gap;
    } kinds[] = {{"audio", 2352, 2352, 2352, 150}, {"mixed", 2048, 2352, 2352, 150}, {"vcd", 2332, 2332, 2336, 152}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string bin = scratch.Path(std::string(k.name) + ".bin");
        const KString path(bin.c_str());
        std::unique_ptr<MMDevice> d;
        if (std::string(k.name) == "audio")
            d = std::make_unique<CDAudioImageDevice>(path, true);
        else if (std::string(k.name) == "mixed")
            d = std::make_unique<CDMixedModeImageDevice>(path, true);
        else
            d = std::make_unique<CDVCDImageDevice>(path, true);
        ASSERT_TRUE(WriteSized(*d, 0, 30, k.firstSize, 1));
        ASSERT_TRUE(d->FlushCache(0, false));
        ASSERT_TRUE(d->CloseTrackSession(false));
        ASSERT_TRUE(WriteSized(*d, 182, 20, k.size, 100));
        ASSERT_TRUE(d->FlushCache(0, false));
        ASSERT_TRUE(d->CloseTrackSession(false));
        ASSERT_TRUE(d->CloseTrackSession(true));
        EXPECT_EQ(static_cast<long>((30 + k.gap + 20) * k.stored), qlntest::FileSize(bin));
        const auto sheet = ParseCueSheetFile(KString(scratch.Path(std::string(k.name) + ".cue").c_str()));
        const std::vector<ParsedCueTrack>& tracks = sheet->files.at(0).tracks;
        ASSERT_EQ(2u, tracks.size());
        EXPECT_EQ(0, tracks[0].indexes.at(1).ToFrames());
        EXPECT_EQ(static_cast<int>(30 + k.gap), tracks[1].indexes.at(1).ToFrames());
        EXPECT_EQ(20, tracks[1].length);
        if (k.gap == 150) {
            EXPECT_EQ(30, tracks[1].indexes.at(0).ToFrames());
        }
    }
}

// Track at once the mixed-mode recorder stores a track of 2332-byte CD-ROM XA
// sectors (sub-header and 2324 bytes of Form 2) Mode 2 with its EDC, 2336
// bytes a sector (MODE2/2336), and the audio behind it in 2352-byte sectors
// from its index 0 on. The raw sector checker finds every Form 2 EDC right,
// cd-info lists both tracks, and the image-file drive reads the audio where
// it was written. (bchunk takes MODE2/2336 tracks out of 2352-byte sectors
// only, and libcdio places the sectors behind a track of another size as if
// every sector before them had that size: neither reads such a BIN.)
TEST(CueBinImageDevice, MixedModeStoresXASectorsWithTheirEdc)
{
    QLN_REQUIRE_TOOLS("python3", "cd-info");
    ScratchDir scratch;
    const std::string bin = scratch.Path("mixed.bin");
    CDMixedModeImageDevice d(KString(bin.c_str()), true);
    std::vector<std::uint8_t> xa(300 * 2332);
    for (std::size_t k = 0; k < 300; ++k) {
        std::uint8_t* sector = xa.data() + k * 2332;
        const std::uint8_t subheader[8] = {1, 1, 0x20, 0, 1, 1, 0x20, 0};  // Form 2
        std::memcpy(sector, subheader, 8);
        for (std::size_t j = 8; j < 2332; ++j)
            sector[j] = static_cast<std::uint8_t>(k * 7 + j);
    }
    for (std::uint16_t at = 0; at < 300; at += 25) {
        CommandBuffer run(xa.data() + at * 2332u, 25 * 2332);
        ASSERT_TRUE(d.Write10(at, 25, &run));
    }
    ASSERT_TRUE(d.FlushCache(0, false));
    ASSERT_TRUE(d.CloseTrackSession(false));
    ASSERT_TRUE(WriteSized(d, 452, 300, 2352, 7));
    ASSERT_TRUE(d.FlushCache(0, false));
    ASSERT_TRUE(d.CloseTrackSession(false));
    ASSERT_TRUE(d.CloseTrackSession(true));

    const std::vector<std::uint8_t> image = qlntest::ReadFileBytes(bin);
    ASSERT_EQ(300u * 2336 + 450u * 2352, image.size());
    const auto sheet = ParseCueSheetFile(KString(scratch.Path("mixed.cue").c_str()));
    const std::vector<ParsedCueTrack>& tracks = sheet->files.at(0).tracks;
    ASSERT_EQ(2u, tracks.size());
    EXPECT_EQ(CueTrackType::kMode2_2336, tracks[0].type);
    EXPECT_EQ(CueTrackType::kAudio, tracks[1].type);
    EXPECT_EQ(300, tracks[1].indexes.at(0).ToFrames());
    EXPECT_EQ(450, tracks[1].indexes.at(1).ToFrames());

    // The data track as a disc holds it: sync and header in front of each
    // stored sector, a Q position frame in its sub-channel.
    std::vector<std::uint8_t> dump;
    for (std::int32_t k = 0; k < 300; ++k) {
        std::uint8_t sector[2448] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        const std::int32_t frames = k + 150;
        auto bcd = [](int v) { return static_cast<std::uint8_t>(v / 10 * 16 + v % 10); };
        sector[12] = bcd(frames / 4500);
        sector[13] = bcd(frames / 75 % 60);
        sector[14] = bcd(frames % 75);
        sector[15] = 2;
        std::memcpy(sector + 16, image.data() + std::size_t(k) * 2336, 2336);
        Testing::CdSubchannel::Interleave(false, Testing::CdSubchannel::MakePosition(4, 1, 1, k, k), sector + 2352);
        dump.insert(dump.end(), sector, sector + sizeof sector);
    }
    const std::string dumpPath = scratch.Write("track1.raw", std::string(dump.begin(), dump.end()));
    const qlntest::ToolRun check =
            qlntest::RunPythonFile(std::string(QLN_SOURCE_DIR) + "/testing/tools/check_raw_cd.py", {dumpPath, "0"});
    EXPECT_NE(std::string::npos, check.out.find("\nok\n")) << check.Output();
    EXPECT_NE(std::string::npos, check.out.find("track 1 control 4 start 0 mode 2")) << check.Output();

    const std::string info = qlntest::RunToolOk({"cd-info", "--no-header", "--no-device-info", "--no-cddb",
                                                 "--no-analyze", "--cue-file", scratch.Path("mixed.cue")})
                                     .out;
    EXPECT_NE(std::string::npos, info.find("  1: 00:02:00  000000 XA")) << info;
    EXPECT_NE(std::string::npos, info.find("  2: 00:08:00  000450 audio")) << info;

    VDImageDevice drive(KString(bin.c_str()), false);
    std::vector<std::uint8_t> audio(300 * 2352);
    CommandBuffer read(audio.data(), static_cast<std::uint32_t>(audio.size()));
    ASSERT_TRUE(drive.ReadCD(450, 300, 0xF8, 0, &read));
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), image.begin() + 300 * 2336 + 150 * 2352));
    EXPECT_EQ(7, audio[0]);
    std::vector<std::uint8_t> raw(2352);
    CommandBuffer one(raw.data(), 2352);
    ASSERT_TRUE(drive.ReadCD(299, 1, 0xF8, 0, &one));
    EXPECT_TRUE(std::equal(raw.begin() + 16, raw.end(), image.begin() + 299 * 2336));
}

// The cue sheet of one audio track of 300 sectors at address 0.
CueSheet OneAudioTrack()
{
    CueSheet sheet;
    auto at = [](CueSheetEntry entry, std::int32_t lba) {
        MSF time;
        entry.SetMSF(MakeMSF(time, lba, 150));
        return entry;
    };
    sheet.Add(at(CueSheetEntry(0, CueSheetEntry::kLeadInTrack, 0, 0x01, 0), -150));
    sheet.Add(at(CueSheetEntry(0, 1, 1, 0x00, 0), 0));
    sheet.Add(at(CueSheetEntry(0, CueSheetEntry::kLeadOutTrack, 1, 0x01, 0), 300));
    return sheet;
}

// A stream that ends before all its sectors arrived fails the closing flush
// with 2Ch/00h (command sequence error), session at once as raw, and leaves
// no cue sheet.
TEST(CueBinImageDevice, AnIncompleteStreamFailsItsFlushWithASequenceError)
{
    ScratchDir scratch;
    const std::string bin = scratch.Path("sao.bin");
    CDAudioImageDevice sao(KString(bin.c_str()), true);
    SetWriteType(sao, 2);
    ASSERT_TRUE(sao.SendCueSheet(OneAudioTrack()));
    ASSERT_TRUE(WriteSized(sao, 0, 100, 2352, 0));
    EXPECT_FALSE(sao.FlushCache(0, false));
    EXPECT_EQ(0x2C, sao.GetSenseData()[12]);
    EXPECT_EQ(0x00, sao.GetSenseData()[13]);
    EXPECT_EQ(-1, qlntest::FileSize(scratch.Path("sao.cue")));

    CueBinImageDevice raw(KString(scratch.Path("raw.bin").c_str()), true);
    SetWriteType(raw, 3);
    ASSERT_TRUE(WriteSized(raw, 0, 10, 2448, 0));
    EXPECT_FALSE(raw.FlushCache(0, false));
    EXPECT_EQ(0x2C, raw.GetSenseData()[12]);
    EXPECT_EQ(0x00, raw.GetSenseData()[13]);
}

// Raw sectors of a lead-in from lba: the table of contents of one audio
// track from 00:02:00 with its lead-out at 00:06:00, cycling through A0, A1,
// A2 and the track, each point three times; with nextSession the mode-5
// frames of a session that another follows come after them: B0 (the next
// program area at 01:37:00, the last possible lead-out 79:59:71) and C0
// (IEC 60908).
std::vector<std::uint8_t> LeadInSectors(std::int32_t lba, std::uint16_t count, bool nextSession)
{
    using Testing::CdSubchannel;
    const std::uint8_t points[][4] = {{0xA0, 0x01, 0, 0}, {0xA1, 0x01, 0, 0}, {0xA2, 0, 0x06, 0}, {0x01, 0, 0x02, 0}};
    std::vector<std::uint8_t> data(std::size_t{count} * 2448, 0);
    const std::size_t cycle = nextSession ? 18 : 12;
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::size_t at = k % cycle / 3;
        Testing::QFrame q{};
        if (at < 4) {
            const std::uint8_t* p = points[at];
            q = CdSubchannel::MakeLeadIn(0, p[0], p[1], p[2], p[3], lba + k);
        } else {
            q[0] = 0x05;  // control 0, ADR 5
            q[2] = at == 4 ? 0xB0 : 0xC0;
            q[3] = 0x01;
            q[4] = 0x37;
            q[6] = 0x01;
            q[7] = 0x79;
            q[8] = 0x59;
            q[9] = 0x71;
            CdSubchannel::SetCrc(q);
        }
        CdSubchannel::Interleave(false, q, data.data() + std::size_t{k} * 2448 + 2352);
    }
    return data;
}

// A BIN with its cue sheet holds one session: raw writing of a disc whose
// first lead-in points to a next session is refused with 30h/05h (cannot
// write medium, incompatible format) at that lead-in, before anything is
// stored; the lead-in of a disc of one session is taken (and not stored).
TEST(CueBinImageDevice, RawWritingRefusesADiscOfSeveralSessionsAtItsLeadIn)
{
    ScratchDir scratch;
    for (const bool several : {true, false}) {
        SCOPED_TRACE(several);
        const std::string bin = scratch.Path(several ? "several.bin" : "one.bin");
        CueBinImageDevice d(KString(bin.c_str()), true);
        SetWriteType(d, 3);
        const std::int32_t lba = -11625;  // 97:27:00
        std::vector<std::uint8_t> data = LeadInSectors(lba, 26, several);
        CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(!several, d.Write10(static_cast<std::uint32_t>(lba), 26, &buffer));
        EXPECT_EQ(several ? 0x30 : 0x00, d.GetSenseData()[12]);
        EXPECT_EQ(several ? 0x05 : 0x00, d.GetSenseData()[13]);
        EXPECT_EQ(0, qlntest::FileSize(bin));
        if (several) {
            d.DiscardWriting();
            EXPECT_EQ(-1, qlntest::FileSize(bin));
        }
    }
}

// Setting another write type in the middle of a stream leaves it incomplete:
// the flush and the end of the job fail with 2Ch/00h, and no cue sheet
// describes the sectors that came; the other write type's stream begins.
TEST(CueBinImageDevice, AStreamLeftForAnotherWriteTypeStaysIncomplete)
{
    ScratchDir scratch;
    for (const std::uint8_t type : {2, 3}) {
        SCOPED_TRACE(static_cast<int>(type));
        const std::string name = "left" + std::to_string(type);
        CDAudioImageDevice d(KString(scratch.Path(name + ".bin").c_str()), true);
        SetWriteType(d, type);
        if (type == 2) {
            ASSERT_TRUE(d.SendCueSheet(OneAudioTrack()));
            ASSERT_TRUE(WriteSized(d, 0, 100, 2352, 0));
        } else {
            ASSERT_TRUE(WriteSized(d, 0, 10, 2448, 0));
        }
        SetWriteType(d, 1);
        EXPECT_FALSE(d.FlushCache(0, false));
        EXPECT_EQ(0x2C, d.GetSenseData()[12]);
        EXPECT_EQ(0x00, d.GetSenseData()[13]);
        const int flushed = LastSenseResult(d);
        EXPECT_NE(0, flushed);
        EXPECT_EQ(flushed, d.CompleteWriting());
        EXPECT_EQ(-1, qlntest::FileSize(scratch.Path(name + ".cue")));
    }
}

}  // namespace
