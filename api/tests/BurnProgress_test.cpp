// The progress a host can show: a burn of every project type into the image
// recorder reports in each Process event the bytes of the whole burn as its
// total (the size GetImageSize gave), and bytes written that rise to that
// total and never pass it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "testing/CdSectorCoder.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/MpegFixtures.h"
#include "testing/support/OutsideTools.h"

namespace {

using namespace hostburn;

struct ProjectCase;

struct BurnProgressTest : apitest::HostTest, ::testing::WithParamInterface<ProjectCase> {
    // A project of the type with the data options.
    void NewDataProject(int type)
    {
        ASSERT_EQ(0, CreateProject(type, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
    }
    // A small folder tree; its path.
    std::string Tree()
    {
        const fs::path tree = dir.Path() / "tree";
        if (!fs::exists(tree))
            MakeTree(tree, 300000);
        return tree.string();
    }
    // A second of a tone as WAVE; its path.
    std::string Wave() { return qlntest::MakeTone(dir.Path(""), {"tone.wav", "pcm_s16le", 44100, 2, 1.0, 440}); }
    // Adds an MPEG stream of the kind and waits for its analysis.
    void AddMpeg(qlntest::MpegKind kind)
    {
        const std::string mpeg = dir / "video.mpg";
        ASSERT_TRUE(qlntest::MakeMpeg(mpeg, kind, 0.4));
        events.RegisterVideoScans();
        ASSERT_EQ(0, AddSource(mpeg));
        ASSERT_EQ(0, events.WaitForScan());
    }
    // A cue sheet over a BIN of 300 Mode 1 sectors; its path.
    std::string CueSheet()
    {
        std::string data;
        std::vector<std::uint8_t> user(2048, 0x5A);
        std::uint8_t sector[2352];
        for (int lba = 0; lba < 300; ++lba) {
            Testing::CdSectorCoder::EncodeMode1(lba, user.data(), sector);
            data.append(reinterpret_cast<const char*>(sector), sizeof sector);
        }
        dir.Write("input/data.bin", data);
        return dir.Write("input/input.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    }
    // A RAW project of one Mode 1 track of 300 sectors from a data file.
    void RawProject()
    {
        const std::string path = dir.Write("raw.dat", std::string(300 * 2048, '\x33'));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
        ASSERT_EQ(0, AddSource(path));
        RAWTrackEntry entry{};
        entry.Track = 1;
        entry.Index = 1;
        entry.SectorType = 1;
        entry.HostParts = 0x04;
        entry.Length = 300;
        ASSERT_EQ(0, SetRAWStructure(&entry, 1));
    }
    // A one-title VIDEO_TS folder made by ffmpeg and dvdauthor; its path.
    std::string VideoTS()
    {
        const std::string mpeg = dir / "title.mpg";
        const std::string dvd = dir / "dvd";
        EXPECT_TRUE(qlntest::RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                                        "-t", "0.4", "-target", "pal-dvd", mpeg})
                            .Ok());
        EXPECT_TRUE(qlntest::RunToolOk({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-t", mpeg}).Ok());
        EXPECT_TRUE(qlntest::RunToolOk({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-T"}).Ok());
        return dvd + "/VIDEO_TS";
    }
};

struct ProjectCase {
    const char* name;
    const char* image;  // the image recorder's path in the scratch folder
    std::function<void(BurnProgressTest&)> fill;
    // GetImageSize gives the burn's bytes; else it counts the image
    // otherwise: a Video CD written track at once sends 2332-byte packets
    // of its tracks without pregaps where the image holds 2352-byte sectors,
    // and a CD whose first track holds data written disc at once writes that
    // track's pregap (150 sectors) too.
    bool imageSizeIsTotal = true;
    int method = -1;  // the write method; -1 the project's own
};

void PrintTo(const ProjectCase& c, std::ostream* out) { *out << c.name; }

void VideoCD(BurnProgressTest& t)
{
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_VIDEO_CD, -1));
    t.AddMpeg(qlntest::MpegKind::PalVcd);
}

void SuperVideoCD(BurnProgressTest& t)
{
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_SUPER_VIDEO_CD, -1));
    t.AddMpeg(qlntest::MpegKind::PalSvcd);
}

void MixedMode(BurnProgressTest& t)
{
    t.NewDataProject(QLN_PROJECT_MIXED_MODE);
    ASSERT_EQ(0, AddFolder(t.Tree(), "\\data"));
    ASSERT_EQ(0, AddSource(t.Wave(), "\\audio"));
}

void Audio(BurnProgressTest& t)
{
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    ASSERT_EQ(0, AddSource(t.Wave()));
}

// A data project of the type holding the tree.
std::function<void(BurnProgressTest&)> DataTree(int type)
{
    return [type](BurnProgressTest& t) {
        t.NewDataProject(type);
        ASSERT_EQ(0, AddFolder(t.Tree()));
    };
}

const ProjectCase kProjects[] = {
        {"Audio", "audio.cue", Audio},
        {"AudioTrackAtOnce", "audio-tao.cue", Audio, true, QLN_WRITE_TAO},
        {"Cue", "cue.cue",
         [](BurnProgressTest& t) {
             ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
             ASSERT_EQ(0, AddSource(t.CueSheet()));
         }},
        {"ISO", "iso.iso", DataTree(QLN_PROJECT_ISO)},
        {"ISODiscAtOnce", "iso-dao.iso", DataTree(QLN_PROJECT_ISO), false, QLN_WRITE_DAO},
        {"VideoCD", "vcd.bin", VideoCD, false},
        {"VideoCDDiscAtOnce", "vcd-dao.bin", VideoCD, true, QLN_WRITE_DAO},
        {"SuperVideoCD", "svcd.bin", SuperVideoCD, false},
        {"DVDVideo", "dvd.iso",
         [](BurnProgressTest& t) {
             t.NewDataProject(QLN_PROJECT_DVD_VIDEO);
             ASSERT_EQ(0, AddFolder(t.VideoTS(), "\\VIDEO_TS"));
         }},
        {"UDF", "udf.iso", DataTree(QLN_PROJECT_UDF)},
        {"ISOUDF", "bridge.iso", DataTree(QLN_PROJECT_ISO_UDF)},
        {"Bluray250", "bd.iso", DataTree(QLN_PROJECT_BLURAY)},
        {"Bluray260", "bdr.img",
         [](BurnProgressTest& t) {
             t.NewDataProject(QLN_PROJECT_BLURAY);
             ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
             ASSERT_EQ(0, AddFolder(t.Tree()));
         }},
        {"MixedMode", "mixed.cue", MixedMode, false},
        {"MixedModeTrackAtOnce", "mixed-tao.cue", MixedMode, true, QLN_WRITE_TAO},
        {"RAW", "raw.cue", [](BurnProgressTest& t) { t.RawProject(); }},
};

TEST_P(BurnProgressTest, TheTotalIsTheBurnsBytes)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "dvdauthor", "env");
    const ProjectCase& c = GetParam();
    Start(true);
    UseImageRecorder(dir / c.image);
    c.fill(*this);
    if (HasFatalFailure())
        return;
    if (c.method >= 0) {
        ProjectOptions options;
        ASSERT_EQ(0, GetOptions(&options));
        options.WriteMethod = c.method;
        ASSERT_EQ(0, SetOptions(options));
    }
    double size = 0;
    ASSERT_EQ(0, GetImageSize(&size));
    ASSERT_GT(size, 0.0);
    BurnProject();

    // One total in every report, the burn's; the bytes written rise to it
    // and never pass it.
    const std::vector<double> totals = events.Totals();
    const std::vector<double> written = events.BytesWritten();
    ASSERT_FALSE(totals.empty());
    const double total = totals.front();
    EXPECT_GT(total, 0.0);
    EXPECT_EQ(total, *std::min_element(totals.begin(), totals.end()));
    EXPECT_EQ(total, *std::max_element(totals.begin(), totals.end()));
    EXPECT_EQ(total, *std::max_element(written.begin(), written.end()));
    EXPECT_EQ(total, written.back());
    if (c.imageSizeIsTotal) {
        EXPECT_EQ(size, total);
    }
}

INSTANTIATE_TEST_SUITE_P(Projects, BurnProgressTest, ::testing::ValuesIn(kProjects),
                         [](const ::testing::TestParamInfo<ProjectCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
