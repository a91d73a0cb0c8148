// Disc copies through the exported functions: emulated CDs (data, audio,
// mixed mode, two sessions) copied session at once and raw with sub-channel,
// a DVD with one and with two sessions and a Blu-ray disc, each to a blank
// medium in a second emulated recorder, are identical to their source sector
// for sector with the same tracks and sessions. Targets that cannot take the
// copy, the image recorder among them when the source is the image file, are
// refused before anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/tests/DiscExportSupport.h"
#include "foundation/ResultCode.h"
#include "testing/support/CdPeers.h"

using namespace disctest;

namespace {

// The recorded tracks (start, size, session, data mode) of a medium. DVD
// and Blu-ray tracks end on a whole ECC block (16 or 32 sectors): their
// sizes are counted in blocks of 32.
std::vector<std::vector<int>> Layout(const Testing::EmulatedMedium& medium)
{
    std::vector<std::vector<int>> tracks;
    for (const Testing::MediumTrack& t : medium.GetTracks()) {
        if (!t.invisible)
            tracks.push_back({t.start, medium.IsCd() ? t.size : (t.size + 31) / 32, t.session, t.dataMode});
    }
    return tracks;
}

// Every sector the source holds is the target's.
void ExpectSameSectors(const Testing::EmulatedMedium& source, const Testing::EmulatedMedium& target)
{
    EXPECT_EQ(Layout(target), Layout(source));
    const std::size_t size = source.IsCd() ? 2352 : 2048;
    std::vector<std::uint8_t> a(size), b(size);
    int compared = 0;
    for (std::int32_t lba = 0; lba < source.GetRecordedEnd(); ++lba) {
        if (!source.ReadSector(lba, a.data()))
            continue;
        ASSERT_TRUE(target.ReadSector(lba, b.data())) << "sector " << lba;
        ASSERT_TRUE(a == b) << "sector " << lba;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

struct DiscCopyTest : ::testing::Test {
    // Copies the disc in D to a new medium of the kind in E.
    void Copy(apitest::HostRig& rig, Testing::MediumKind target, const CopyDiskParams& params)
    {
        rig.target->InsertMedium(target);
        ASSERT_EQ(0, CopyDisk(params));
        EXPECT_EQ("", rig.FinishJob());
        ExpectSameSectors(*rig.drive->GetMedium(), *rig.target->GetMedium());
    }
};

TEST_F(DiscCopyTest, CDsAreCopiedSessionAtOnceAndRaw)
{
    // Session at once reads raw sectors (format 2 is read as 1) or user
    // data; raw writing reads raw sectors with or without the sub-channel.
    const struct {
        const char* disc;
        std::uint8_t method, readFormat;
    } cases[] = {
            {"data", 0, 1},  {"data", 2, 2},  {"data", 0, 0},  {"audio", 0, 1}, {"audio", 2, 2},
            {"audio", 2, 1}, {"mixed", 0, 2}, {"mixed", 2, 2}, {"mixed", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disc) + " method " + std::to_string(c.method) + " format " +
                     std::to_string(c.readFormat));
        apitest::HostRig rig(Testing::QuickDrive());
        rig.AddTarget();
        rig.Start();
        std::vector<std::vector<std::uint8_t>> sources;
        ASSERT_EQ(0, rig.BurnCD(daotest::DiscNamed(c.disc), &sources));
        Copy(rig, Testing::MediumKind::CdR, CopyParams(c.method, c.readFormat));
        EXPECT_EQ(rig.target->GetMedium()->GetDiscStatus(), Testing::DiscStatus::Complete);
    }
}

TEST_F(DiscCopyTest, ACDOfTwoSessionsIsCopiedWithBoth)
{
    for (std::uint8_t method : {0, 2}) {
        SCOPED_TRACE(method);
        apitest::HostRig rig(Testing::QuickDrive());
        rig.AddTarget();
        rig.Start();
        std::vector<std::vector<std::uint8_t>> sources;
        const daotest::DiscSpec data = daotest::DiscNamed("data");
        ASSERT_EQ(0, rig.BurnCD(data, &sources, false));
        const std::int32_t second = rig.drive->GetMedium()->GetNextLeadIn() + 4500 + 150;
        ASSERT_EQ(0, rig.BurnCD(data, &sources, true, second));
        ASSERT_EQ(rig.drive->GetMedium()->GetSessions().size(), 2u);
        Copy(rig, Testing::MediumKind::CdR, CopyParams(method, 1));
        EXPECT_EQ(rig.target->GetMedium()->GetSessions().size(), 2u);
    }
}

// One BIN with its cue sheet holds one session (its readers, cd-info and
// bchunk among them, take every track for the first session's): the image
// recorder refuses a raw copy of a CD of two sessions before it stores any of
// it, with 336 (cannot write medium, incompatible format) and an error line;
// session at once the second session finds the image complete (21). No
// image stays. A CD of one session is copied raw into the BIN as before.
TEST_F(DiscCopyTest, ACopyOfTwoSessionsIsRefusedByABinCueImage)
{
    QLN_REQUIRE_TOOLS("cd-info");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start(true);
    std::vector<std::vector<std::uint8_t>> sources;
    const daotest::DiscSpec data = daotest::DiscNamed("data");
    ASSERT_EQ(0, rig.BurnCD(data, &sources, false));
    const std::int32_t second = rig.drive->GetMedium()->GetNextLeadIn() + 4500 + 150;
    ASSERT_EQ(0, rig.BurnCD(data, &sources, true, second));
    ASSERT_EQ(0, SetReadDevice('D'));
    const std::string cue = rig.dir.Path("copy.cue");
    const std::string bin = rig.dir.Path("copy.bin");
    rig.UseImageRecorder(cue);
    const struct {
        std::uint8_t method, readFormat;
        const char* error;
        const char* why;  // the error line of the log, "" for none
    } cases[] = {
            {2, 2, "Cannot write medium - incompatible format",
             " Error: A disc of several sessions cannot be written raw into a BIN with its cue sheet"},
            {0, 1, "The disc is not writable.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        ASSERT_EQ(0, CopyDisk(CopyParams(c.method, c.readFormat)));
        EXPECT_EQ(c.error, rig.FinishJob());
        EXPECT_FALSE(std::filesystem::exists(bin));
        EXPECT_FALSE(std::filesystem::exists(cue));
        const std::string log = rig.SavedLog();
        EXPECT_NE(std::string::npos, log.find(c.why)) << log;
        EXPECT_NE(std::string::npos, log.find(std::string(" Burn done with errors: ") + c.error)) << log;
    }

    ASSERT_EQ(0, rig.BurnCD(data, &sources));
    ASSERT_EQ(0, CopyDisk(CopyParams(2, 2)));
    EXPECT_EQ("", rig.FinishJob());
    const std::map<int, int> starts = qlntest::CdInfoStarts("--cue-file", cue);
    ASSERT_EQ(2u, starts.size());  // the track and the lead-out
    EXPECT_EQ(0, starts.at(1));
    EXPECT_EQ(static_cast<int>(qlntest::FileSize(bin) / 2352), starts.at(170));
}

// A copy keeps what the source disc tells besides its tracks' starts: the
// pregaps (INDEX 00), further index points, each track's flags and ISRC and
// the catalogue number, written session at once or raw (with or without the
// source's sub-channel). From the emulated recorder's audio disc onto the
// image recorder, whose BIN/CUE cdrdao, cd-info and ">" read as they read
// the source's export, and onto a CD-R, whose export they read alike and
// whose recorder reads as the source does; from an image read as ">" onto a
// CD-R. The copy's sectors are the source's.
TEST_F(DiscCopyTest, ACopyKeepsTheIndexesFlagsISRCsAndCatalogueOfTheDisc)
{
    QLN_REQUIRE_TOOLS("cdrdao", "cd-info");
    const struct {
        bool fromImage, toImageRecorder;
        std::uint8_t method, readFormat;
    } cases[] = {
            {false, true, 0, 1},  {false, true, 2, 1}, {false, true, 2, 2}, {false, false, 0, 1},
            {false, false, 2, 1}, {true, false, 0, 1}, {true, false, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fromImage ? "an image read as >" : "the audio disc") + " onto " +
                     (c.toImageRecorder ? "the image recorder" : "a CD-R") + ", method " + std::to_string(c.method) +
                     " format " + std::to_string(c.readFormat));
        apitest::HostRig rig(Testing::QuickDrive());
        rig.AddTarget();
        rig.Start(true);
        std::string source;
        if (c.fromImage) {
            source = WriteMarkedAudioImage(rig.dir.Path("image"));
            rig.ReadImageFile(source);
        } else {
            std::vector<std::vector<std::uint8_t>> sources;
            ASSERT_EQ(0, rig.BurnCD(daotest::DiscNamed("audio"), &sources));
            ASSERT_EQ(0, SetReadDevice('D'));
            std::filesystem::create_directories(rig.dir.Path("export"));
            source = rig.dir.Path("export/disc.cue");
            ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), rig.dir.Path("export/disc.bin"),
                                                           source));
        }
        const auto indexes = RawCopyIndexes(3);
        std::filesystem::create_directories(rig.dir.Path("copy"));
        const std::string copy = rig.dir.Path("copy/copy.cue");
        if (c.toImageRecorder) {
            rig.UseImageRecorder(copy);
        } else {
            rig.target->InsertMedium(Testing::MediumKind::CdR);
            ASSERT_EQ(0, SetBurnDevice('E'));
        }
        ASSERT_EQ(0, CopyDisk(CopyParams(c.method, c.readFormat)));
        ASSERT_EQ("", rig.FinishJob());
        if (c.toImageRecorder) {
            ASSERT_EQ(0, SetImageFilePath(copy.c_str()));
            ASSERT_EQ(0, SetReadDevice('>'));
        } else {
            ASSERT_TRUE(
                    Testing::MediumImage::ExportBinCue(*rig.target->GetMedium(), rig.dir.Path("copy/copy.bin"), copy));
            ASSERT_EQ(0, SetReadDevice('E'));
        }
        const std::string sheet = ScratchDir::ReadAll(copy);
        EXPECT_TRUE(ReadFileBytes(rig.dir.Path("copy/copy.bin")) ==
                    ReadFileBytes(source.substr(0, source.size() - 3) + "bin"));
        EXPECT_EQ(PeerReading(source), PeerReading(copy)) << sheet;
        EXPECT_EQ(indexes, RawCopyIndexes(3)) << sheet;
        MediumInformation medium;
        ASSERT_EQ(0, GetMediumInformation(-2, &medium));
        EXPECT_STREQ("0123456789012", medium.mcn);
    }
}

// The image read as ">" (or by the image recorder "#" as read recorder) and
// the image "#" writes are the one image file path: a copy from the one to
// the other, also among several burn recorders, is refused with 20 and a log
// line that says why, before anything is read or written; the source image
// and the path stay as they were. CreateImage copies the image read as ">"
// into a file of its own.
TEST_F(DiscCopyTest, ACopyFromTheImageFileOntoTheImageRecorderIsRefused)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.AddTarget();
    rig.Start(true);
    const std::string source = WriteMarkedAudioImage(rig.dir.Path("image"));
    const std::string bin = rig.dir.Path("image/disc.bin");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(bin);
    const std::string copy = rig.dir.Path("copy.cue");
    const struct {
        const char* name;
        char read;
        const char* burn;  // the burn recorders
        const std::string* path;
    } cases[] = {
            {"\">\" onto \"#\" at the image's path", '>', "#", &source},
            {"\">\" onto \"#\" at another path", '>', "#", &copy},
            {"\"#\" onto \"#\"", '#', "#", &source},
            {"\">\" onto \"#\" and a CD-R", '>', "#E", &source},
    };
    rig.target->InsertMedium(Testing::MediumKind::CdR);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, SetReadDevice(c.read));
        ASSERT_EQ(0, SetBurnDevice(c.burn[0]));
        for (const char* more = c.burn + 1; *more != 0; ++more)
            ASSERT_EQ(0, AddBurnDevice(*more));
        ASSERT_EQ(0, SetImageFilePath(c.path->c_str()));
        EXPECT_EQ(Result::NotAllowedForBurner, CopyDisk(CopyParams(0, 1)));
        const std::string log = rig.SavedLog();
        EXPECT_NE(std::string::npos,
                  log.find("Error: a disc copy from the image file onto the image recorder \"#\" is not made: "
                           "the read recorder and \"#\" use the one image file path"))
                << log;
        EXPECT_TRUE(ReadFileBytes(bin) == bytes);
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_FALSE(std::filesystem::exists(rig.dir.Path("copy.bin")));
        EXPECT_TRUE(Layout(*rig.target->GetMedium()).empty());
    }
}

TEST_F(DiscCopyTest, DVDsAndBluRayDiscsAreCopiedTrackAtOnce)
{
    const std::vector<std::uint8_t> image(2048 * 3000, 0);
    const struct {
        Testing::MediumKind source, target;
        std::vector<std::int32_t> sessions;
    } cases[] = {
            {Testing::MediumKind::DvdRom, Testing::MediumKind::DvdPlusR, {0}},
            {Testing::MediumKind::DvdRom, Testing::MediumKind::DvdR, {0}},
            {Testing::MediumKind::BdRom, Testing::MediumKind::BdR, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.target));
        apitest::HostRig rig(Testing::QuickDrive());
        rig.AddTarget();
        rig.Start();
        std::vector<std::uint8_t> bytes(image.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 2048);
        rig.InsertBytes(bytes, c.source, c.sessions);
        ASSERT_EQ(0, SetReadDevice('D'));
        Copy(rig, c.target, CopyParams(0, 0));
    }
}

TEST_F(DiscCopyTest, TargetsThatCannotTakeTheCopyAreRefused)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.AddTarget();
    rig.Start();
    std::vector<std::uint8_t> bytes(2048 * 3000, 1);
    // Several sessions of a DVD-ROM go to DVD-R, DVD+R and DVD+R DL only.
    rig.InsertBytes(bytes, Testing::MediumKind::DvdRom, {0, 1000, 2000});
    rig.target->InsertMedium(Testing::MediumKind::DvdPlusRw);
    EXPECT_EQ(Result::WrongMedium, CopyDisk(CopyParams(0, 0)));
    // A Blu-ray disc does not go to a DVD.
    rig.InsertBytes(bytes, Testing::MediumKind::BdRom);
    rig.target->InsertMedium(Testing::MediumKind::DvdPlusR);
    EXPECT_EQ(Result::WrongMedium, CopyDisk(CopyParams(0, 0)));
    // A CD does not go to a DVD, nor to a CD that holds a session.
    std::vector<std::vector<std::uint8_t>> sources;
    ASSERT_EQ(0, rig.BurnCD(daotest::DiscNamed("data"), &sources));
    ASSERT_EQ(0, SetReadDevice('D'));
    rig.target->InsertMedium(Testing::MediumKind::DvdPlusR);
    EXPECT_EQ(Result::NotAllowed, CopyDisk(CopyParams(0, 1)));
    // A target too small for the source.
    rig.target->InsertMedium(Testing::MediumKind::CdR, 300);
    EXPECT_EQ(Result::TooMuchDataForMode, CopyDisk(CopyParams(0, 1)));
    // No disc in the source.
    rig.drive->RemoveMedium();
    rig.target->InsertMedium(Testing::MediumKind::CdR);
    EXPECT_EQ(Result::NotAllowed, CopyDisk(CopyParams(0, 1)));
    // Track saving needs exactly one burn recorder.
    ASSERT_EQ(0, AddBurnDevice('D'));
    EXPECT_EQ(Result::NotAllowed, SaveTrackToFile(-2, 1, "/tmp/none.wav", 0));
}

}  // namespace
