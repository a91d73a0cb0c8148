// The progress of every job that is not a burn, through the exported
// functions: each reports bytes (CreateImage the image's, with its
// comparison behind them; SaveTrackToFile, GrabAudioTrack, PlayAudioTrack
// the track's read or played;
// ImportFile and VerifyFile the files'; a copy the bytes it writes), rising
// within the job to a total that they never pass and reach at its end; an
// erase reports 0 of 0, also in front of a burn, whose reports follow its
// EraseDone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/tests/DiscExportSupport.h"
#include "api/tests/ProgressChecks.h"

using namespace disctest;

namespace {

namespace fs = std::filesystem;

constexpr double kTrackAtOnceSector = 2352;

ImageCreateRecord ImageRecord(const std::string& path, std::uint16_t format)
{
    ImageCreateRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.ImagePath, path.c_str(), sizeof record.ImagePath - 1);
    record.ImageFormat = format;
    record.ReadOptions[2] = 2;
    return record;
}

double Bytes(const std::string& path) { return static_cast<double>(fs::file_size(path)); }

// The bytes of the files below folder.
double TreeBytes(const std::string& folder)
{
    double bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        bytes += entry.is_regular_file() ? static_cast<double>(entry.file_size()) : 0;
    return bytes;
}

// The bytes of a track of the read recorder's disc, 2352 a sector.
double TrackBytes(int track)
{
    TrackInformation info;
    EXPECT_EQ(0, GetTrackInformation(-2, track, &info));
    return info.size * kTrackAtOnceSector;
}

struct JobProgressTest;

struct JobCase {
    const char* name;
    // Puts the disc in "D" and runs the job (burn recorder "E"); the total
    // its last phase's reports must give, -1 when the test does not know it.
    std::function<double(JobProgressTest&)> start;
    // A burn behind an erase reports the erase's phase (0 of 0) first.
    std::size_t phases = 1;
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

struct JobProgressTest : ::testing::TestWithParam<JobCase> {
    // A DVD of the source tree made by xorriso in "D".
    void InsertDataDVD()
    {
        const std::string image = scratch.Path("source.iso");
        ASSERT_TRUE(RunToolOk({"xorriso", "-as", "mkisofs", "-R", "-J", "-o", image, tree}).Ok());
        rig.InsertBytes(ReadFileBytes(image), Testing::MediumKind::DvdRom);
    }
    // A CD of the test disc of the name in "D".
    void BurnCD(const char* name)
    {
        std::vector<std::vector<std::uint8_t>> sources;
        ASSERT_EQ(0, rig.BurnCD(daotest::DiscNamed(name), &sources));
        ASSERT_EQ(0, SetReadDevice('D'));
    }
    int OpenSession()
    {
        int handle = 0;
        EXPECT_EQ(0, OpenDiskSession(-2, 1, &handle, 0));
        return handle;
    }

    ScratchDir scratch;
    std::string tree = scratch.Path("src");
    apitest::HostRig rig{Testing::QuickDrive()};
};

// The image of the disc made by CreateImage with flag, of the format; its
// path.
std::string CreateImageOf(JobProgressTest& t, std::uint16_t format, int flag)
{
    const std::string image = t.scratch.Path(format == 2 ? "copy.bin" : "copy.iso");
    EXPECT_EQ(0, CreateImage(ImageRecord(image, format), flag));
    EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
    return image;
}

AudioGrabRecord MP3Record()
{
    AudioGrabRecord record{};
    record.EncoderSetting1 = 192;
    record.EncoderSetting3 = 2;
    return record;
}

const JobCase kJobs[] = {
        {"CreateImage",
         [](JobProgressTest& t) {
             t.InsertDataDVD();
             return Bytes(CreateImageOf(t, 0, 1));
         }},
        {"CreateImageAndCompare",
         [](JobProgressTest& t) {
             t.InsertDataDVD();
             return 2 * Bytes(CreateImageOf(t, 0, 3));  // read and written, then compared
         }},
        {"CreateRawImage",
         [](JobProgressTest& t) {
             t.BurnCD("mixed");
             return Bytes(CreateImageOf(t, 2, 1));
         }},
        {"SaveTrackAsWave",
         [](JobProgressTest& t) {
             t.BurnCD("audio");
             EXPECT_EQ(0, SaveTrackToFile(-2, 2, t.scratch.Path("two.wav").c_str(), 0));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return TrackBytes(2);
         }},
        {"SaveTrackAsUserData",
         [](JobProgressTest& t) {
             t.BurnCD("data");
             const std::string path = t.scratch.Path("one.iso");
             EXPECT_EQ(0, SaveTrackToFile(-2, 1, path.c_str(), 1));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return Bytes(path);
         }},
        {"SaveTrackRaw",
         [](JobProgressTest& t) {
             t.BurnCD("mixed");
             const std::string path = t.scratch.Path("two.bin");
             EXPECT_EQ(0, SaveTrackToFile(-2, 2, path.c_str(), 2));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return Bytes(path);
         }},
        {"SaveTrackAsMpeg",
         [](JobProgressTest& t) {
             t.BurnCD("vcd");
             EXPECT_EQ(0, SaveTrackToFile(-2, 2, t.scratch.Path("two.mpg").c_str(), 3));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return TrackBytes(2);  // read; only the MPEG packs' payload is kept
         }},
        {"GrabAudioTrack",
         [](JobProgressTest& t) {
             t.BurnCD("audio");
             EXPECT_EQ(0, GrabAudioTrack(MP3Record(), 1, t.scratch.Path("one.mp3").c_str()));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return TrackBytes(1);
         }},
        {"PlayAudioTrack",
         [](JobProgressTest& t) {
             t.BurnCD("audio");
             EXPECT_EQ(0, PlayAudioTrack(3));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return TrackBytes(3);
         }},
        {"ImportFile",
         [](JobProgressTest& t) {
             t.InsertDataDVD();
             const std::string out = t.scratch.Path("out");
             fs::create_directories(out);
             EXPECT_EQ(0, ImportFile(t.OpenSession(), "\\", out.c_str()));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return TreeBytes(t.tree);
         }},
        {"VerifyFile",
         [](JobProgressTest& t) {
             t.InsertDataDVD();
             // The empty file among the others counts nothing.
             EXPECT_EQ(0, VerifyFile(t.OpenSession(), "\\"));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return TreeBytes(t.tree);
         }},
        {"CopyCDSessionAtOnce",
         [](JobProgressTest& t) {
             t.BurnCD("mixed");
             t.rig.target->InsertMedium(Testing::MediumKind::CdR);
             EXPECT_EQ(0, CopyDisk(CopyParams(0, 1)));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return -1.0;
         }},
        {"CopyCDRaw",
         [](JobProgressTest& t) {
             t.BurnCD("audio");
             t.rig.target->InsertMedium(Testing::MediumKind::CdR);
             EXPECT_EQ(0, CopyDisk(CopyParams(2, 2)));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return -1.0;
         }},
        {"CopyDVD",
         [](JobProgressTest& t) {
             t.InsertDataDVD();
             t.rig.target->InsertMedium(Testing::MediumKind::DvdR);
             EXPECT_EQ(0, CopyDisk(CopyParams(0, 0)));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return -1.0;
         }},
        {"Erase",
         [](JobProgressTest& t) {
             t.rig.target->InsertMedium(Testing::MediumKind::CdRw);
             EXPECT_EQ(0, Erase(1, 0));
             EXPECT_EQ("", t.rig.FinishJob(nullptr, false));
             return 0.0;
         }},
        {"BurnBehindAQuickErase",
         [](JobProgressTest& t) {
             // A CD-RW burned once, then burned again with AutoErase.
             t.rig.target->InsertMedium(Testing::MediumKind::CdRw);
             EXPECT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
             EXPECT_EQ(0, apitest::AddFolder(t.tree));
             ProjectOptions options;
             EXPECT_EQ(0, GetOptions(&options));
             options.EjectAfterBurn = 0;
             EXPECT_EQ(0, SetOptions(options));
             EXPECT_EQ("", t.rig.BurnAndWait());
             options.AutoErase = 1;
             EXPECT_EQ(0, SetOptions(options));
             EXPECT_EQ("", t.rig.BurnAndWait());
             return -1.0;
         },
         2},
};

TEST_P(JobProgressTest, BytesRiseToTheTotalAndNeverPassIt)
{
    QLN_REQUIRE_TOOLS("xorriso");
    MakeSourceTree(tree);
    rig.AddTarget();
    rig.Start();
    rig.events.RecordProcessOrder();
    const double total = GetParam().start(*this);
    if (HasFatalFailure())
        return;
    const auto phases = apitest::ProcessPhases(rig.events.Names(), rig.events.BytesWritten(), rig.events.Totals());
    ASSERT_EQ(phases.size(), GetParam().phases);
    for (const auto& phase : phases)
        apitest::ExpectHonestPhase(phase, true);
    if (phases.size() > 1) {
        EXPECT_EQ(phases.front().back().total, 0.0);
    }
    if (total >= 0) {
        EXPECT_EQ(phases.back().back().total, total);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobProgressTest, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

}  // namespace
