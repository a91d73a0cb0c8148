// The progress a host can show: a burn of every project type and write
// method into the image recorder reports in each Process event the bytes of
// the whole burn as its total (the size GetImageSize gave, the BIN's size of
// an audio or mixed-mode disc written track at once with the pauses the
// recorder makes, and the BIN's size and the first track's pregap, which the
// BIN leaves out, of an audio, CUE or Video CD written disc at once), and
// bytes written that rise to that total and never pass it, CD-Text in the
// lead-in or not. The verification after a burn is a
// phase of its own behind BurnDone and StartVerify: its reports count the
// files' bytes compared, from 0 to their sum, and JobDone comes last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "api/tests/ProgressChecks.h"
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
    // What the BIN beside the image's cue sheet holds of the total: every
    // byte; all but the first track's pregap (150 sectors of 2352 bytes),
    // which a burn disc at once writes in front of LBA 0 and the BIN leaves
    // out; or another count, not compared (where it stores data sectors of
    // 2048 bytes as 2352, or holds no BIN).
    enum class Bin { NotCompared, Total, TotalButTheFirstPregap } bin = Bin::NotCompared;
    bool verify = false;  // VerifyAfterBurn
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

// Three tracks, with CD-Text for the disc and the second track.
void AudioWithCDText(BurnProgressTest& t)
{
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    const std::string wave = t.Wave();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, AddSource(wave));
    for (const char* track : {"", "02"}) {
        AudioFileProperty property{};
        property.FileName = track;
        property.Title = "Title";
        property.Performer = "Performer";
        property.Pause = 2;
        ASSERT_EQ(0, SetAudioFileProperty(property));
    }
}

// A data project of the type holding the tree.
std::function<void(BurnProgressTest&)> DataTree(int type)
{
    return [type](BurnProgressTest& t) {
        t.NewDataProject(type);
        ASSERT_EQ(0, AddFolder(t.Tree()));
    };
}

constexpr auto kWholeBin = ProjectCase::Bin::Total;
constexpr auto kBinFromLba0 = ProjectCase::Bin::TotalButTheFirstPregap;

const ProjectCase kProjects[] = {
        {"Audio", "audio.cue", Audio, true, -1, kBinFromLba0},
        {"AudioTrackAtOnce", "audio-tao.cue", Audio, true, QLN_WRITE_TAO, kWholeBin},
        {"AudioCDText", "audio-text.cue", AudioWithCDText, true, -1, kBinFromLba0},
        {"AudioCDTextRaw", "audio-text-raw.cue", AudioWithCDText, true, QLN_WRITE_DAO96, kBinFromLba0},
        {"AudioCDTextTrackAtOnce", "audio-text-tao.cue", AudioWithCDText, true, QLN_WRITE_TAO, kWholeBin},
        {"Cue", "cue.cue",
         [](BurnProgressTest& t) {
             ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
             ASSERT_EQ(0, AddSource(t.CueSheet()));
         },
         true, -1, kBinFromLba0},
        {"ISO", "iso.iso", DataTree(QLN_PROJECT_ISO)},
        {"ISOVerified", "iso-verified.iso", DataTree(QLN_PROJECT_ISO), true, -1, ProjectCase::Bin::NotCompared, true},
        {"ISODiscAtOnce", "iso-dao.iso", DataTree(QLN_PROJECT_ISO), false, QLN_WRITE_DAO},
        {"VideoCD", "vcd.bin", VideoCD, false},
        {"VideoCDDiscAtOnce", "vcd-dao.bin", VideoCD, true, QLN_WRITE_DAO, kBinFromLba0},
        {"SuperVideoCD", "svcd.bin", SuperVideoCD, false},
        {"DVDVideo", "dvd.iso",
         [](BurnProgressTest& t) {
             t.NewDataProject(QLN_PROJECT_DVD_VIDEO);
             ASSERT_EQ(0, AddFolder(t.VideoTS(), "\\VIDEO_TS"));
         }},
        {"UDF", "udf.iso", DataTree(QLN_PROJECT_UDF)},
        {"UDFVerified", "udf-verified.iso", DataTree(QLN_PROJECT_UDF), true, -1, ProjectCase::Bin::NotCompared, true},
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
    events.RecordProcessOrder();
    UseImageRecorder(dir / c.image);
    c.fill(*this);
    if (HasFatalFailure())
        return;
    if (c.method >= 0 || c.verify) {
        ProjectOptions options;
        ASSERT_EQ(0, GetOptions(&options));
        if (c.method >= 0)
            options.WriteMethod = c.method;
        options.VerifyAfterBurn = c.verify ? 1 : 0;
        ASSERT_EQ(0, SetOptions(options));
    }
    double size = 0;
    ASSERT_EQ(0, GetImageSize(&size));
    ASSERT_GT(size, 0.0);
    BurnProject();

    // One total in every report of the burn, the burn's; the bytes written
    // rise to it and never pass it.
    const std::vector<std::string> names = events.Names();
    const auto phases = apitest::ProcessPhases(names, events.BytesWritten(), events.Totals());
    ASSERT_EQ(phases.size(), c.verify ? 2u : 1u);
    apitest::ExpectHonestPhase(phases[0], true);
    const double total = phases[0].back().total;
    EXPECT_GT(total, 0.0);
    if (c.imageSizeIsTotal) {
        EXPECT_EQ(size, total);
    }
    if (c.bin != ProjectCase::Bin::NotCompared) {
        const fs::path bin = fs::path(dir / c.image).replace_extension(".bin");
        const double pregap = c.bin == ProjectCase::Bin::TotalButTheFirstPregap ? 150 * 2352 : 0;
        EXPECT_EQ(static_cast<double>(fs::file_size(bin)), total - pregap);
    }
    if (!c.verify)
        return;
    // The verification's reports count the files' bytes compared, from 0;
    // they come behind BurnDone and StartVerify, JobDone behind them all.
    apitest::ExpectHonestPhase(phases[1], true);
    std::uintmax_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Tree()))
        files += entry.is_regular_file() ? entry.file_size() : 0;
    EXPECT_EQ(phases[1].front().total, static_cast<double>(files));
    const auto at = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("BurnDone"), at("StartVerify"));
    EXPECT_LT(at("StartVerify"), at("VerifyDone 0"));
    EXPECT_EQ(names.back(), "JobDone");
}

INSTANTIATE_TEST_SUITE_P(Projects, BurnProgressTest, ::testing::ValuesIn(kProjects),
                         [](const ::testing::TestParamInfo<ProjectCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
