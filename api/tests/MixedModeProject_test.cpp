// Mixed-mode CDs written through the exported functions: a folder tree in
// "data" and audio files in "audio", burned track at once and disc at once
// to the emulated CD-R and to a BIN/CUE image; track 1 must be an ISO 9660
// volume that isoinfo and osirrox read back equal to the folder, the audio
// tracks must hold the sources. Also the rules of the two fixed folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/tests/DiscTestSupport.h"
#include "foundation/ResultCode.h"

namespace {

using namespace disctest;
using qlntest::ToneSpec;

class MixedModeProjectTest : public CDProjectTest {
protected:
    struct Source {
        std::string path;
        std::string pcm;
    };

    // The folder of the data track and two audio files.
    void MakeSources()
    {
        folder = dir.Path("tree");
        dir.Write("tree/readme.txt", "mixed mode\n");
        dir.Write("tree/sub/data.bin", std::string(70000, '\x42'));
        // Past Joliet's 64 characters: read back whole only through Rock Ridge.
        dir.Write("tree/sub/" + std::string(80, 'r') + " a Rock Ridge name.txt", "long name\n");
        for (const ToneSpec& spec : {ToneSpec{"a.wav", "pcm_s16le", 44100, 2, 1.5, 440},
                                     ToneSpec{"b.mp3", "libmp3lame", 44100, 2, 2.2, 660}}) {
            const std::string path = qlntest::MakeTone(dir.Path(""), spec);
            audio.push_back({path, qlntest::ReferencePcm(path)});
        }
    }

    void FillProject(int writeMethod)
    {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_MIXED_MODE, -1));
        ProjectOptions options = Options(writeMethod);
        std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
        std::strcpy(options.VolumeLabel, "MIXED");
        options.Joliet = 1;
        options.RockRidge = 1;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, apitest::AddFolder(folder, "\\data"));
        for (const Source& source : audio)
            ASSERT_EQ(0, AddSource(source.path, "\\audio"));
    }

    // Track 1 of the image is the folder as an ISO 9660 volume; tracks 2 and
    // 3 hold the audio.
    void ExpectImageHolds(const std::string& cue, const std::string& prefix)
    {
        const std::vector<std::string> tracks = SplitWithBchunk(cue, prefix);
        ASSERT_EQ(3u, tracks.size());
        const qlntest::ToolRun info = qlntest::RunToolOk({"isoinfo", "-d", "-i", tracks[0]});
        EXPECT_NE(std::string::npos, info.out.find("Volume id: MIXED")) << info.out;
        const std::string out = dir.Path(prefix + "out");
        const qlntest::ToolRun extract = qlntest::ExtractIso(tracks[0], out);
        ASSERT_EQ(0, extract.status) << extract.Output();
        const qlntest::ToolRun diff = qlntest::DiffTrees(folder, out);
        EXPECT_EQ(0, diff.status) << diff.Output();
        for (std::size_t i = 0; i < audio.size(); ++i)
            ExpectTrackHolds(WavePcm(tracks[i + 1]), audio[i].pcm, audio[i].path);
    }

    std::string folder;
    std::vector<Source> audio;
};

TEST_F(MixedModeProjectTest, TheDataTrackAndTheAudioTracksReadBack)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "bchunk", "isoinfo", "osirrox", "diff");
    MakeSources();
    Start();
    for (const int method : {QLN_WRITE_DAO, QLN_WRITE_TAO}) {
        SCOPED_TRACE(method);
        drive->InsertMedium(Testing::MediumKind::CdR);
        FillProject(method);
        AudioFileProperty disc;
        std::memset(&disc, 0, sizeof disc);
        disc.FileName = "\\audio";
        disc.Title = "Mixed";
        disc.Pause = 2;
        ASSERT_EQ(0, SetAudioFileProperty(disc));
        ASSERT_EQ("", BurnAndWait());
        std::vector<Testing::MediumTrack> tracks;
        for (const Testing::MediumTrack& t : drive->GetMedium()->GetTracks()) {
            if (!t.invisible)
                tracks.push_back(t);
        }
        ASSERT_EQ(3u, tracks.size());
        EXPECT_EQ(4, tracks[0].control & 0x04);
        EXPECT_EQ(0, tracks[1].control & 0x04);
        EXPECT_EQ(0, tracks[2].control & 0x04);
        ExpectImageHolds(ExportDisc("mixed" + std::to_string(method)), "m" + std::to_string(method) + "-");
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        drive->RemoveMedium();
    }
    ASSERT_EQ(0, DeInitialize());
    Start(true);
    const std::string cue = dir.Path("image.cue");
    UseImageRecorder(cue);
    FillProject(QLN_WRITE_DAO);
    ASSERT_EQ("", BurnAndWait());
    ExpectAnHonestLog();
    ExpectImageHolds(cue, "i-");
}

// The root holds "audio" and "data" and nothing else; "audio" holds tracks.
TEST_F(MixedModeProjectTest, TheFixedFoldersKeepTheirShape)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox");
    MakeSources();
    Start();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_MIXED_MODE, -1));
    ProjectOptions options;
    ASSERT_EQ(0, GetOptions(&options));
    EXPECT_EQ(QLN_WRITE_DAO, options.WriteMethod);
    EXPECT_EQ(1, options.Finalize);
    FileInfo entry;
    ASSERT_EQ(0, GetFileEntry("\\audio", &entry));
    ASSERT_EQ(0, GetFileEntry("\\data", &entry));

    CreateDirParams create;
    std::memset(&create, 0, sizeof create);
    create.Name = "more";
    create.Parent = "\\";
    EXPECT_EQ(Result::NotAllowed, CreateDir(create));
    create.Parent = "\\audio";
    EXPECT_EQ(Result::NotAllowed, CreateDir(create));
    create.Parent = "\\data";
    EXPECT_EQ(0, CreateDir(create));
    EXPECT_EQ(Result::NotAllowed, AddSource(audio[0].path, "\\"));
    RemoveDirParams remove;
    std::memset(&remove, 0, sizeof remove);
    remove.Path = "\\data";
    EXPECT_EQ(Result::NotAllowed, RemoveDir(remove));
    RenameParams rename;
    std::memset(&rename, 0, sizeof rename);
    rename.Path = "\\audio";
    rename.NewPath = "music";
    EXPECT_EQ(Result::NotAllowed, RenameDir(rename));

    // Four tracks; renaming 03 to 01 makes it the first.
    for (int i = 0; i < 4; ++i) {
        const std::string copy = dir.Path("t" + std::to_string(i) + ".wav");
        std::filesystem::copy_file(audio[0].path, copy);
        ASSERT_EQ(0, AddSource(copy, "\\audio"));
    }
    rename.Path = "\\audio\\03";
    rename.NewPath = "01";
    ASSERT_EQ(0, RenameFile(rename));
    const char* order[] = {"t2.wav", "t0.wav", "t1.wav", "t3.wav"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "\\audio\\0" + std::to_string(i + 1);
        ASSERT_EQ(0, GetFileEntry(name.c_str(), &entry));
        EXPECT_EQ(dir.Path(order[i]), std::string(entry.sourcePath)) << name;
    }

    AudioFileProperty property;
    std::memset(&property, 0, sizeof property);
    property.FileName = "02";
    property.Pause = 0;
    EXPECT_EQ(Result::GeneralError, SetAudioFileProperty(property));
    property.Pause = 1;
    EXPECT_EQ(0, SetAudioFileProperty(property));
    property.FileName = "";
    EXPECT_EQ(Result::InvalidDestinationPath, SetAudioFileProperty(property));
    property.FileName = "\\audio";
    EXPECT_EQ(0, SetAudioFileProperty(property));

    // A project without audio is not a mixed-mode disc.
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_MIXED_MODE, -1));
    EXPECT_EQ(Result::NotAllowed, Prepare());
}

}  // namespace
