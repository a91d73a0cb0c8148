// The CD image recorder: sectors stored in the order received (a pregap's
// negative addresses dropped), the layout it reports back, and the capacity
// the media queries read from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/cd/CueSheetFile.h"
#include "devices/image/CDImageDevice.h"
#include "devices/image/CueBinImageDevice.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/media/MediumCapacity.h"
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

long FileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

TEST(CDImageDevice, APregapIsDroppedAndSectorsAreAppended)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("cd.iso");
    CDImageDevice d(KString(path.c_str()), true);
    EXPECT_EQ(MediumType::kCDRW, d.GetMediumType().GetCode());

    ASSERT_TRUE(WriteRun(d, -150, 10, 1));  // wholly in the pregap
    ASSERT_TRUE(d.FlushCache(0, false));
    EXPECT_EQ(0, FileSize(path));
    ASSERT_TRUE(WriteRun(d, -150, 200, 0));  // the last 50 are kept
    ASSERT_TRUE(WriteRun(d, 50, 2, 200));
    ASSERT_TRUE(d.FlushCache(0, false));
    EXPECT_EQ(52 * 2048, FileSize(path));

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
    EXPECT_EQ(10 * 2352, FileSize(scratch.Path("open.bin")));
    const auto sheet = ParseCueSheetFile(KString(scratch.Path("open.cue").c_str()));
    ASSERT_EQ(1u, sheet->files.at(0).tracks.size());
    EXPECT_EQ(10, sheet->files.at(0).tracks[0].length);

    CueBinImageDevice failed(KString(scratch.Path("failed.bin").c_str()), true);
    ASSERT_TRUE(WriteRun(failed, 0, 4, 1));
    ASSERT_TRUE(failed.CloseTrackSession(true));
    ASSERT_GE(FileSize(scratch.Path("failed.cue")), 0);
    failed.DiscardWriting();
    EXPECT_EQ(-1, FileSize(scratch.Path("failed.bin")));
    EXPECT_EQ(-1, FileSize(scratch.Path("failed.cue")));

    const std::string kept = scratch.Write("kept.bin", std::string(2352, 'k'));
    CueBinImageDevice over(KString(kept.c_str()), false);
    ASSERT_TRUE(WriteRun(over, 0, 1, 1));
    ASSERT_TRUE(over.CloseTrackSession(true));
    over.DiscardWriting();
    EXPECT_EQ(2352, FileSize(kept));
    EXPECT_EQ(-1, FileSize(scratch.Path("kept.cue")));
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
        EXPECT_EQ(static_cast<long>((30 + k.gap + 20) * k.stored), FileSize(bin));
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

// A stream that ends before all its sectors arrived fails the closing flush
// with 2Ch/00h (command sequence error), session at once as raw, and leaves
// no cue sheet.
TEST(CueBinImageDevice, AnIncompleteStreamFailsItsFlushWithASequenceError)
{
    ScratchDir scratch;
    const std::string bin = scratch.Path("sao.bin");
    CDAudioImageDevice sao(KString(bin.c_str()), true);
    SetWriteType(sao, 2);
    CueSheet sheet;
    auto at = [](CueSheetEntry entry, std::int32_t lba) {
        MSF time;
        entry.SetMSF(MakeMSF(time, lba, 150));
        return entry;
    };
    sheet.Add(at(CueSheetEntry(0, CueSheetEntry::kLeadInTrack, 0, 0x01, 0), -150));
    sheet.Add(at(CueSheetEntry(0, 1, 1, 0x00, 0), 0));
    sheet.Add(at(CueSheetEntry(0, CueSheetEntry::kLeadOutTrack, 1, 0x01, 0), 300));
    ASSERT_TRUE(sao.SendCueSheet(sheet));
    ASSERT_TRUE(WriteSized(sao, 0, 100, 2352, 0));
    EXPECT_FALSE(sao.FlushCache(0, false));
    EXPECT_EQ(0x2C, sao.GetSenseData()[12]);
    EXPECT_EQ(0x00, sao.GetSenseData()[13]);
    EXPECT_EQ(-1, FileSize(scratch.Path("sao.cue")));

    CueBinImageDevice raw(KString(scratch.Path("raw.bin").c_str()), true);
    SetWriteType(raw, 3);
    ASSERT_TRUE(WriteSized(raw, 0, 10, 2448, 0));
    EXPECT_FALSE(raw.FlushCache(0, false));
    EXPECT_EQ(0x2C, raw.GetSenseData()[12]);
    EXPECT_EQ(0x00, raw.GetSenseData()[13]);
}

}  // namespace
