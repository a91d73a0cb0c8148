// CD image files through the exported functions, as a host meets them: the
// image recorder "#" writing a BIN with its cue sheet (track at once as disc
// at once, each track as long as its data, read by cd-info), raw writing
// that only a BIN holds, and an existing image seen through "#" and ">" as
// the disc it holds whatever project is current, its cue sheet naming the
// data files and read with a byte-order mark.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "api/tests/DiscTestSupport.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageFixtures.h"
#include "testing/support/CdPeers.h"

namespace {

using namespace disctest;

class CDImageFilesTest : public CDProjectTest {
protected:
    // Two WAVE files of exactly 300 sectors (four seconds) each.
    void MakeTones()
    {
        for (const char* name : {"a.wav", "b.wav"})
            tones.push_back(qlntest::MakeTone(dir.Path(""), {name, "pcm_s16le", 44100, 2, 4.0}));
    }
    // An audio project of the tones, or a mixed-mode project with one file
    // in its data track and the tones as audio tracks.
    void FillProject(int type, int writeMethod)
    {
        ASSERT_EQ(0, CreateProject(type, -1));
        ASSERT_EQ(0, SetOptions(Options(writeMethod)));
        if (type == QLN_PROJECT_MIXED_MODE) {
            ASSERT_EQ(0, AddSource(dir.Write("readme.txt", "mixed mode\n"), "\\data"));
        }
        for (const std::string& tone : tones)
            ASSERT_EQ(0, AddSource(tone, type == QLN_PROJECT_MIXED_MODE ? "\\audio" : "\\"));
    }
    // What GetMediumInformation reports of a device.
    static MediumInformation Medium(int device)
    {
        MediumInformation info;
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(0, GetMediumInformation(device, &info));
        return info;
    }

    std::vector<std::string> tones;
};

// Track at once, the pause between two audio tracks is the second one's
// index 0; nothing follows the last track, so cd-info finds each track as
// long as its data (disc at once did so already).
TEST_F(CDImageFilesTest, TrackAtOnceImagesEndWithTheLastTracksData)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "cd-info");
    MakeTones();
    Start(true);
    const struct {
        int type;
        int method;
        std::map<int, int> tracks;
    } cases[] = {
            {0, QLN_WRITE_TAO, {{1, 0}, {2, 450}, {170, 750}}},
            {0, QLN_WRITE_DAO, {{1, 0}, {2, 450}, {170, 750}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string cue = dir.Path("audio" + std::to_string(c.method) + ".cue");
        UseImageRecorder(cue);
        FillProject(c.type, c.method);
        ASSERT_EQ("", BurnAndWait());
        EXPECT_EQ(c.tracks, qlntest::CdInfoStarts("--cue-file", cue));
    }
    // A mixed-mode image: the data track, then the two audio tracks.
    const std::string cue = dir.Path("mixed.cue");
    UseImageRecorder(cue);
    FillProject(QLN_PROJECT_MIXED_MODE, QLN_WRITE_TAO);
    ASSERT_EQ("", BurnAndWait());
    const std::map<int, int> tracks = qlntest::CdInfoStarts("--cue-file", cue);
    ASSERT_EQ(4u, tracks.size());
    EXPECT_EQ(tracks.at(3) - tracks.at(2), 300 + 150);
    EXPECT_EQ(tracks.at(170) - tracks.at(3), 300);
    EXPECT_EQ(tracks.at(170) * 2352L, qlntest::FileSize(dir.Path("mixed.bin")));
}

// Raw writing (DAO96) sends whole frames with their sub-channel: only a BIN
// with its cue sheet takes them. A data project aimed at a plain image path
// is refused at Prepare and Burn, and no file is made; at a BIN path its
// image holds the ISO 9660 volume.
TEST_F(CDImageFilesTest, RawWritingFillsABinCueImageOnly)
{
    QLN_REQUIRE_TOOLS("isoinfo", "bchunk");
    Start(true);
    const std::string iso = dir.Path("disc.iso");
    UseImageRecorder(iso);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    ProjectOptions options = Options(QLN_WRITE_DAO96);
    std::strcpy(options.VolumeLabel, "RAWDATA");
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ(0, AddSource(dir.Write("file.txt", "raw data\n")));
    EXPECT_EQ(Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod, Prepare());
    EXPECT_EQ(Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod, Burn());
    char name[64] = {};
    EXPECT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_STREQ("#:", name);
    EXPECT_FALSE(std::filesystem::exists(iso));

    // Session at once the same path holds the volume.
    options.WriteMethod = QLN_WRITE_DAO;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ("", BurnAndWait());
    EXPECT_NE(std::string::npos, qlntest::RunToolOk({"isoinfo", "-d", "-i", iso}).out.find("Volume id: RAWDATA"));

    // Raw into a BIN with its cue sheet.
    const std::string cue = dir.Path("raw.cue");
    UseImageRecorder(cue);
    options.WriteMethod = QLN_WRITE_DAO96;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ("", BurnAndWait());
    const std::vector<std::string> tracks = SplitWithBchunk(cue, "raw-");
    ASSERT_EQ(1u, tracks.size());
    EXPECT_NE(std::string::npos, qlntest::RunToolOk({"isoinfo", "-d", "-i", tracks[0]}).out.find("Volume id: RAWDATA"));
}

// An image that is there is the disc it holds, through "#" and ">", whatever
// project is current: a complete disc with its tracks, which CloseSession
// and Erase (24) leave as it is (the BIN and its cue sheet keep every byte).
TEST_F(CDImageFilesTest, AnExistingImageIsTheDiscItHoldsWhateverTheProject)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    MakeTones();
    Start(true);
    const std::string cue = dir.Path("image.cue");
    const std::string bin = dir.Path("image.bin");
    UseImageRecorder(cue);
    FillProject(QLN_PROJECT_AUDIO, QLN_WRITE_TAO);
    ASSERT_EQ("", BurnAndWait());
    const std::string binBytes = ScratchDir::ReadAll(bin);
    const std::string cueBytes = ScratchDir::ReadAll(cue);
    ASSERT_EQ(0, SetReadDevice('>'));
    for (const int type : {QLN_PROJECT_ISO, QLN_PROJECT_AUDIO, QLN_PROJECT_VIDEO_CD, QLN_PROJECT_MIXED_MODE}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(0, CreateProject(type, -1));
        for (const int device : {-1, -2}) {
            SCOPED_TRACE(device);
            const MediumInformation info = Medium(device);
            EXPECT_EQ(2, info.discStatus);
            EXPECT_EQ(2, info.lastTrack);
            TrackInformation track;
            std::memset(&track, 0, sizeof track);
            ASSERT_EQ(0, GetTrackInformation(device, 2, &track));
            EXPECT_EQ(450, track.startAddress);
            EXPECT_EQ(300, track.size);
            // A complete disc has no track after its last one.
            EXPECT_EQ(Result::BadParameter, GetTrackInformation(device, 3, &track));
            // An image file has no tray to lock: the recorder refuses the
            // command (20h/00h) as one without it does.
            EXPECT_EQ(Result::SenseInvalidCommandOperationCode, LockMedium(device, 1));
            EXPECT_EQ(Result::SenseInvalidCommandOperationCode, LockMedium(device, 0));
        }
        EXPECT_EQ(0, CloseSession(-1));  // a complete disc: nothing to close
        EXPECT_EQ(Result::DiscNotErasable, Erase(1, 0));
        EXPECT_EQ(binBytes, ScratchDir::ReadAll(bin));
        EXPECT_EQ(cueBytes, ScratchDir::ReadAll(cue));
    }
}

// A raw image asked for by its cue sheet's name is written as the BIN beside
// it, which the cue sheet names; cd-info reads the disc's tracks from it.
TEST_F(CDImageFilesTest, ARawImageNamedByItsCueSheetIsWrittenAsTheBinBesideIt)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "cd-info");
    MakeTones();
    Start();
    FillProject(QLN_PROJECT_AUDIO, QLN_WRITE_DAO);
    ASSERT_EQ("", BurnAndWait());
    ASSERT_EQ(0, SetReadDevice('D'));
    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    const std::string cue = dir.Path("copy.cue");
    std::strncpy(record.ImagePath, cue.c_str(), sizeof record.ImagePath - 1);
    record.ImageFormat = 2;
    record.ReadOptions[2] = 2;
    events.Clear();
    ASSERT_EQ(0, CreateImage(record, 1));
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ("", events.LastError());
    EXPECT_EQ(750L * 2352, qlntest::FileSize(dir.Path("copy.bin")));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(cue).find("FILE \"copy.bin\" BINARY"));
    const std::map<int, int> expected{{1, 0}, {2, 450}, {170, 750}};
    EXPECT_EQ(expected, qlntest::CdInfoStarts("--cue-file", cue));
}

// The image drive reads the data files a cue sheet names, whatever their
// names and however many, and a cue sheet that begins with a UTF-8
// byte-order mark; so does the CUE project.
TEST_F(CDImageFilesTest, ACueSheetNamesItsDataFilesAndMayBeginWithAByteOrderMark)
{
    Start(true);
    const std::string split = dir.Path("split");
    ASSERT_TRUE(qlntest::MakeFixture("bincue-split", split));
    const std::string named = dir.Path("named");
    ASSERT_TRUE(qlntest::MakeFixture("bincue", named));
    std::filesystem::rename(named + "/disc.bin", named + "/other name.bin");
    std::string text = ScratchDir::ReadAll(named + "/disc.cue");
    text.replace(text.find("disc.bin"), 8, "other name.bin");
    qlntest::WriteFile(named + "/disc.cue", text);

    ASSERT_EQ(0, SetReadDevice('>'));
    const struct {
        std::string cue;
        int tracks;
        int secondStart;
    } images[] = {{split + "/disc.cue", 4, 450}, {named + "/disc.cue", 3, 450}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.cue);
        ASSERT_EQ(0, SetImageFilePath(image.cue.c_str()));
        const MediumInformation info = Medium(-2);
        EXPECT_EQ(2, info.discStatus);
        EXPECT_EQ(image.tracks, info.lastTrack);
        TrackInformation track;
        std::memset(&track, 0, sizeof track);
        ASSERT_EQ(0, GetTrackInformation(-2, 2, &track));
        EXPECT_EQ(image.secondStart, track.startAddress);
        EXPECT_EQ(0, track.mode);
    }

    // The CUE project burns the sheet with the byte-order mark.
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
    ASSERT_EQ(0, SetBurnDevice('D'));
    ASSERT_EQ(0, AddSource(split + "/disc.cue"));
    ASSERT_EQ("", BurnAndWait());
    int tracks = 0;
    for (const Testing::MediumTrack& t : drive->GetMedium()->GetTracks())
        tracks += t.invisible ? 0 : 1;
    EXPECT_EQ(4, tracks);
}

}  // namespace
