// Images of discs and sectors read at once, through the exported functions:
// an ISO image of a DVD and a BIN/CUE image of a mixed-mode CD are
// byte-identical to the discs (the CD as its BIN/CUE export holds it; the cue
// sheet read by cd-info), with the comparison report; a sector that cannot
// be read ends the job, which leaves no image, or (error correction on)
// arrives as zeros reported in the read-error log, never shifting what
// follows; an image whose folder is removed while it is written, or that
// does not fit the disk, fails its job and leaves nothing; a raw image keeps
// the indexes, flags, ISRCs and catalogue number of an audio CD and of an
// image read as ">" (read by cdrdao, cd-info and ">"); the image formats a
// disc allows; ReadSectors' ranges and buffers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/tests/DiscExportSupport.h"
#include "foundation/ResultCode.h"
#include "testing/support/CdPeers.h"
#include "testing/support/SmallDisk.h"

using namespace disctest;

namespace {

ImageCreateRecord ImageRecord(const std::string& path, std::uint16_t format, bool errorCorrection,
                              const std::string& log = "")
{
    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.ImagePath, path.c_str(), sizeof record.ImagePath - 1);
    std::strncpy(record.ErrorLogPath, log.c_str(), sizeof record.ErrorLogPath - 1);
    record.ImageFormat = format;
    record.ReadOptions[0] = errorCorrection ? 1 : 0;
    record.ReadOptions[2] = 2;
    return record;
}

struct ImageCreationTest : ::testing::Test {
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("xorriso");
        MakeSourceTree(scratch.Path("src"));
        source = scratch.Path("source.iso");
        ASSERT_TRUE(RunToolOk({"xorriso", "-as", "mkisofs", "-R", "-J", "-o", source, scratch.Path("src")}).Ok());
        sourceBytes = ReadFileBytes(source);
        ASSERT_EQ(sourceBytes.size() % 2048, 0u);
    }
    ScratchDir scratch;
    std::string source;
    std::vector<std::uint8_t> sourceBytes;
};

TEST_F(ImageCreationTest, AnISOImageOfADVDEqualsTheDiscAndItsReportSaysSo)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.InsertBytes(sourceBytes, Testing::MediumKind::DvdRom);
    std::int16_t formats = -1;
    ASSERT_EQ(0, GetPossibleImageFormats(&formats));
    EXPECT_EQ(formats, 1);

    const std::string image = scratch.Path("copy.iso");
    ASSERT_EQ(0, CreateImage(ImageRecord(image, 0, false), 3));
    std::vector<std::string> names;
    EXPECT_EQ("", rig.FinishJob(&names));
    EXPECT_EQ(names, (std::vector<std::string>{"BurnDone", "JobDone"}));
    EXPECT_TRUE(ReadFileBytes(image) == sourceBytes);
    EXPECT_EQ(ScratchDir::ReadAll(image + ".verificate.txt"), "No errors");

    // Nothing is written over: neither the image nor an earlier report.
    EXPECT_EQ(Result::FileExists, CreateImage(ImageRecord(image, 0, false), 1));
    EXPECT_EQ(Result::FileExists, CreateImage(ImageRecord(image, 0, false), 2));
    EXPECT_TRUE(ReadFileBytes(image) == sourceBytes);

    // The comparison alone finds a sector that differs.
    std::vector<std::uint8_t> changed = sourceBytes;
    changed[7 * 2048 + 5] ^= 0xFF;
    std::filesystem::remove(image);
    WriteFile(image, changed.data(), changed.size());
    std::filesystem::remove(image + ".verificate.txt");
    ASSERT_EQ(0, CreateImage(ImageRecord(image, 0, false), 2));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ(ScratchDir::ReadAll(image + ".verificate.txt"),
              "Wrong sector (LBA: 7)\n\n\t1 error(s) was (were) found during verification");
}

TEST_F(ImageCreationTest, AnUnreadableSectorEndsTheJobOrArrivesAsZerosReported)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const std::int32_t bad = 40;
    rig.InsertBytes(sourceBytes, Testing::MediumKind::DvdRom, {0}, {bad});
    const std::string image = scratch.Path("bad.iso");
    const std::string log = scratch.Path("errors.log");

    // Error correction off: the run that failed ends the job, which removes
    // the image it began; the read-error log tells where.
    ASSERT_EQ(0, CreateImage(ImageRecord(image, 0, false, log), 1));
    EXPECT_NE("", rig.FinishJob());
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(ScratchDir::ReadAll(log), "32 - 32\r\n");

    // Error correction on: the whole image, the unreadable sector as zeros
    // and in the log, every other sector the disc's.
    std::remove(log.c_str());
    std::remove(image.c_str());
    ASSERT_EQ(0, CreateImage(ImageRecord(image, 0, true, log), 1));
    EXPECT_EQ("", rig.FinishJob());
    std::vector<std::uint8_t> expected = sourceBytes;
    std::fill_n(expected.begin() + bad * 2048, 2048, 0);
    EXPECT_TRUE(ReadFileBytes(image) == expected);
    EXPECT_EQ(ScratchDir::ReadAll(log), std::to_string(bad) + "\r\n");

    // A read-error log that is a named pipe is not waited on: the image is
    // made all the same.
    const std::string pipe = scratch.Path("errors.pipe");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
    std::remove(image.c_str());
    ASSERT_EQ(0, CreateImage(ImageRecord(image, 0, true, pipe), 1));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_TRUE(ReadFileBytes(image) == expected);
}

// An image whose folder is removed while it is written has no name left at
// the end: the job fails instead of reporting an image that is gone. An
// image that does not fit the disk fails the job, which leaves no part of
// it. BurnDone names the system's cause after the code's text.
TEST_F(ImageCreationTest, AnImageThatIsGoneOrDoesNotFitFailsTheJobAndLeavesNothing)
{
    const qlntest::SmallDisk disk(scratch.Path("disk"), 64 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    ASSERT_GT(sourceBytes.size(), 64u << 10);
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    char general[128];
    int length = sizeof general;
    ASSERT_EQ(0, GetText(Result::GeneralError, general, &length));

    const std::string folder = scratch.Path("gone");
    std::filesystem::create_directories(folder);
    InsertBytesWithHook(rig, sourceBytes, Testing::MediumKind::DvdRom, 40,
                        [&] { std::filesystem::remove_all(folder); });
    ASSERT_EQ(0, CreateImage(ImageRecord(folder + "/copy.iso", 0, false), 1));
    EXPECT_EQ(std::string(general) + ": No such file or directory", rig.FinishJob());

    for (const int flags : {1, 3}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(0, CreateImage(ImageRecord(disk.Path("copy.iso"), 0, false), flags));
        EXPECT_EQ(std::string(general) + ": No space left on device", rig.FinishJob());
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path(""))) << "no image and no report are left";
    }
}

TEST_F(ImageCreationTest, ABinCueImageOfAMixedModeCDEqualsTheDisc)
{
    QLN_REQUIRE_TOOLS("cd-info");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const daotest::DiscSpec mixed = daotest::DiscNamed("mixed");
    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(mixed, &sources));
    ASSERT_EQ(0, SetReadDevice('D'));
    std::int16_t formats = -1;
    ASSERT_EQ(0, GetPossibleImageFormats(&formats));
    EXPECT_EQ(formats, 2);

    // The cue sheet replaces the extension of the file's name only.
    const std::string image = scratch.Path("mixed.disc/image.bin");
    std::filesystem::create_directories(scratch.Path("mixed.disc"));
    ASSERT_EQ(0, CreateImage(ImageRecord(image, 2, false), 3));
    EXPECT_EQ("", rig.FinishJob());
    const std::string bin = scratch.Path("export.bin"), cue = scratch.Path("export.cue");
    ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), bin, cue));
    const std::vector<std::uint8_t> disc = ReadFileBytes(bin), made = ReadFileBytes(image);
    ASSERT_EQ(made.size(), disc.size());
    EXPECT_TRUE(made == disc);
    EXPECT_EQ(ScratchDir::ReadAll(image + ".verificate.txt"), "No errors");

    // cd-info reads the tracks from the cue sheet where they are.
    const std::string sheet = scratch.Path("mixed.disc/image.cue");
    ASSERT_TRUE(std::filesystem::exists(sheet));
    const std::string info =
            RunTool({"cd-info", "--no-header", "--no-device-info", "--no-cddb", "--no-analyze", "--cue-file", sheet})
                    .Output();
    const std::vector<std::int32_t> starts = daotest::TrackStarts(mixed);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        char lsn[32];
        std::snprintf(lsn, sizeof lsn, "  %06d ", starts[i]);
        EXPECT_NE(info.find(lsn), std::string::npos) << info;
    }
    EXPECT_NE(info.find("audio"), std::string::npos) << info;
    EXPECT_NE(info.find("data"), std::string::npos) << info;

    // Named by its cue sheet, the image is the BIN beside it, and the report
    // of the comparison is named after the BIN.
    const std::string named = scratch.MakeDir("named");
    ASSERT_EQ(0, CreateImage(ImageRecord(named + "/raw.cue", 2, false), 3));
    EXPECT_EQ("", rig.FinishJob());
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(named))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"raw.bin", "raw.bin.verificate.txt", "raw.cue"}), files);
    EXPECT_EQ(ScratchDir::ReadAll(named + "/raw.bin.verificate.txt"), "No errors");
}

TEST_F(ImageCreationTest, ReadSectorsRefusesRangesOffTheMediumAndSmallBuffers)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.InsertBytes(sourceBytes, Testing::MediumKind::DvdRom);
    const int sectors = static_cast<int>(sourceBytes.size() / 2048);
    std::vector<char> buffer(4 * 2048);

    // Mode 2 on a DVD reads user data, as dd reads the image.
    ASSERT_EQ(0, ReadSectors(-1, 16, 4, 2, buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(0, std::memcmp(buffer.data(), sourceBytes.data() + 16 * 2048, buffer.size()));
    ASSERT_EQ(0, ReadSectors(-1, sectors - 4, 4, 0, buffer.data(), static_cast<int>(buffer.size())));

    const struct {
        int start, count, size, result;
    } cases[] = {
            {-1, 1, 2048, Result::NotAllowed},
            {0, 0, 2048, Result::NotAllowed},
            {0, -5, 2048, Result::NotAllowed},
            {sectors, 1, 2048, Result::NotAllowed},
            {sectors - 3, 4, 8192, Result::NotAllowed},
            {INT_MAX, 2, 8192, Result::NotAllowed},
            {2, INT_MAX, 8192, Result::NotAllowed},
            {0, 4, 8191, Result::BufferTooSmall},
            {0, 1, 0, Result::NotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.count));
        EXPECT_EQ(c.result, ReadSectors(-1, c.start, c.count, 0, buffer.data(), c.size));
    }
    EXPECT_EQ(Result::NotAllowed, ReadSectors(-1, 0, 1, 0, nullptr, 2048));

    // A count whose bytes do not fit an int cannot pass the buffer check.
    constexpr int kBig = (1 << 20) + 8;  // sectors: 2 GiB and more of user data
    auto medium = std::make_unique<Testing::EmulatedMedium>(Testing::MediumKind::DvdRom);
    medium->SetBacking([](std::int32_t lba, std::uint8_t* out) {
        std::fill_n(out, 2048, static_cast<std::uint8_t>(lba));
        return lba < kBig;
    });
    Testing::MediumTrack track;
    track.size = kBig;
    Testing::MediumSession session;
    session.leadOutStart = kBig;
    medium->SetClosedLayout({track}, {session});
    rig.drive->InsertMedium(std::move(medium));
    EXPECT_EQ(Result::BufferTooSmall, ReadSectors(-1, 0, (1 << 20) + 1, 0, buffer.data(), INT_MAX));

    // A failing read clears the whole buffer.
    rig.InsertBytes(sourceBytes, Testing::MediumKind::DvdRom, {0}, {10});
    std::fill(buffer.begin(), buffer.end(), 'x');
    EXPECT_EQ(Result::SenseUnrecoveredReadError, ReadSectors(-1, 8, 4, 0, buffer.data(), 4 * 2048));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
}

TEST_F(ImageCreationTest, ReadSectorsGivesACDsRawSectorsInMode2)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(daotest::Discs().front(), &sources));
    const std::string bin = scratch.Path("data.bin"), cue = scratch.Path("data.cue");
    ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), bin, cue));
    const std::vector<std::uint8_t> raw = ReadFileBytes(bin);
    std::vector<char> buffer(30 * 2352);
    ASSERT_EQ(0, ReadSectors(-1, 100, 30, 2, buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(0, std::memcmp(buffer.data(), raw.data() + 100 * 2352, buffer.size()));
    EXPECT_EQ(Result::BufferTooSmall, ReadSectors(-1, 100, 30, 2, buffer.data(), 30 * 2048));
    ASSERT_EQ(0, ReadSectors(-1, 100, 30, 0, buffer.data(), 30 * 2048));
    EXPECT_EQ(0, std::memcmp(buffer.data(), sources[0].data() + 100 * 2048, 30 * 2048));
}

// A raw image of an audio CD keeps what the disc tells besides its tracks'
// starts: the pregaps (INDEX 00), further index points, each track's flags
// and ISRC and the catalogue number, from the Q sub-channel of the emulated
// recorder and from the cue sheet of an image read as ">". cdrdao and
// cd-info read the copy's cue sheet as they read the source's, and ">" reads
// the copy's index points and ISRCs as the source's; the BIN is the disc.
TEST(RawImageCopy, KeepsTheIndexesFlagsISRCsAndCatalogueOfTheDisc)
{
    QLN_REQUIRE_TOOLS("cdrdao", "cd-info");
    ScratchDir scratch;
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();

    const std::string image = WriteMarkedAudioImage(scratch.Path("image"));

    for (const bool drive : {true, false}) {
        SCOPED_TRACE(drive ? "the emulated recorder" : "an image read as >");
        std::string source = image;
        if (drive) {
            // The test disc of disc-at-once writing: pauses of 150, 75 and
            // no sectors, an index point, an ISRC, copy permission and a
            // catalogue number; its BIN/CUE export is the source's reading.
            std::vector<std::vector<std::uint8_t>> sources;
            ASSERT_EQ(0, rig.BurnCD(daotest::DiscNamed("audio"), &sources));
            ASSERT_EQ(0, SetReadDevice('D'));
            std::filesystem::create_directories(scratch.Path("export"));
            source = scratch.Path("export/disc.cue");
            ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), scratch.Path("export/disc.bin"),
                                                           source));
        } else {
            ASSERT_EQ(0, SetImageFilePath(image.c_str()));
            ASSERT_EQ(0, SetReadDevice('>'));
        }
        const auto indexes = RawCopyIndexes(3);
        MediumInformation medium;
        ASSERT_EQ(0, GetMediumInformation(-2, &medium));
        EXPECT_STREQ("0123456789012", medium.mcn);

        const std::string folder = scratch.Path(drive ? "drive" : "reader");
        std::filesystem::create_directories(folder);
        ASSERT_EQ(0, CreateImage(ImageRecord(folder + "/copy.cue", 2, false), 1));
        EXPECT_EQ("", rig.FinishJob());
        EXPECT_TRUE(ReadFileBytes(folder + "/copy.bin") == ReadFileBytes(source.substr(0, source.size() - 3) + "bin"));
        const std::string sheet = ScratchDir::ReadAll(folder + "/copy.cue");
        EXPECT_NE(std::string::npos, sheet.find("INDEX 00")) << sheet;
        EXPECT_NE(std::string::npos, sheet.find("INDEX 02")) << sheet;
        EXPECT_EQ(PeerReading(source), PeerReading(folder + "/copy.cue")) << sheet;

        ASSERT_EQ(0, SetImageFilePath((folder + "/copy.cue").c_str()));
        ASSERT_EQ(0, SetReadDevice('>'));
        EXPECT_EQ(indexes, RawCopyIndexes(3)) << sheet;
        ASSERT_EQ(0, GetMediumInformation(-2, &medium));
        EXPECT_STREQ("0123456789012", medium.mcn);
    }
}

}  // namespace
