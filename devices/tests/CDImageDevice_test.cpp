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

}  // namespace
