// DVD-Video discs written through the exported functions: a one-title
// VIDEO_TS folder made with ffmpeg and dvdauthor at test time, burned into an
// image that lsdvd reads and whose files lie where the IFO files say; folders
// with lower-case names or a file the format does not know.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/UDFPeerReaders.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace hostburn;

std::uint32_t BigEndian32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(offset + i));
    return value;
}

std::string ReadAll(const fs::path& path) { return ScratchDir::ReadAll(path.string()); }

struct DVDVideoBurnTest : apitest::HostTest {
    fs::path dvd;

    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("ffmpeg", "dvdauthor", "env");
        HostTest::SetUp();
        // One second of PAL video with sound as title 1 (DVD-Video needs
        // MPEG-2 program streams; dvdauthor writes the IFO files).
        dvd = dir.Path() / "dvd";
        const std::string mpeg = dir / "title.mpg";
        ASSERT_TRUE(
                qlntest::RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f",
                                    "lavfi", "-i", "sine=sample_rate=48000", "-t", "1", "-target", "pal-dvd", mpeg})
                        .Ok());
        ASSERT_TRUE(qlntest::RunToolOk({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd.string(), "-t", mpeg}).Ok());
        ASSERT_TRUE(qlntest::RunToolOk({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd.string(), "-T"}).Ok());
    }

    // A DVD-Video project of the folder video (as \VIDEO_TS) burned into an image.
    std::string BurnVideo(const fs::path& video, const std::string& name, DVDVideoOptions options)
    {
        Start(1);
        const std::string image = dir / name;
        EXPECT_EQ(0, SetBurnDevice('#'));
        EXPECT_EQ(0, SetImageFilePath(image.c_str()));
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_DVD_VIDEO, -1));
        EXPECT_EQ(0, SetDVDVideoOptions(options));
        EXPECT_EQ(0, SetOptions(DataOptions(true)));
        EXPECT_EQ(0, AddFolder(video, "\\VIDEO_TS"));
        BurnProject();
        ExpectAnHonestLog();
        return image;
    }
};

TEST_F(DVDVideoBurnTest, AVideoFolderBurnsIntoAnImageThatLsdvdReads)
{
    QLN_REQUIRE_TOOLS("lsdvd", "isoinfo");
    EXPECT_EQ(1, IsValidVideoTsFolder((dvd / "VIDEO_TS").c_str()));
    DVDVideoOptions options{};
    options.PadVideoObjects = 0;
    options.UpperCaseNames = 1;
    const std::string image = BurnVideo(dvd / "VIDEO_TS", "video.iso", options);

    const qlntest::ToolRun lsdvd = qlntest::RunToolOk({"lsdvd", image});
    ASSERT_TRUE(lsdvd.Ok());
    EXPECT_NE(lsdvd.Output().find("Title: 01"), std::string::npos) << lsdvd.Output();
    EXPECT_NE(lsdvd.Output().find("Longest track: 01"), std::string::npos) << lsdvd.Output();

    // The sectors the IFO files name: the title set's video objects and its
    // backup IFO (DVD-Video VTSI_MAT: last sector of the set at 0x0C, of the
    // IFO at 0x1C, first sector of the title VOBs at 0xC4, relative to the
    // IFO), the manager's backup likewise.
    const std::map<std::string, udftest::UdfreadFile> files = udftest::UdfreadFiles(image);
    auto lba = [&](const std::string& name) { return files.at("/VIDEO_TS/" + name).lba; };
    const std::string vts = ReadAll(dvd / "VIDEO_TS" / "VTS_01_0.IFO");
    EXPECT_EQ(BigEndian32(vts, 0xC4), lba("VTS_01_1.VOB") - lba("VTS_01_0.IFO"));
    EXPECT_EQ(BigEndian32(vts, 0x0C) - BigEndian32(vts, 0x1C), lba("VTS_01_0.BUP") - lba("VTS_01_0.IFO"));
    const std::string vmg = ReadAll(dvd / "VIDEO_TS" / "VIDEO_TS.IFO");
    EXPECT_EQ(BigEndian32(vmg, 0x0C) - BigEndian32(vmg, 0x1C), lba("VIDEO_TS.BUP") - lba("VIDEO_TS.IFO"));
    // The title set lies where the manager's title table says (VMG TT_SRPT).
    const std::uint32_t titleTable = BigEndian32(vmg, 0xC4);
    EXPECT_EQ(BigEndian32(vmg, titleTable * 2048 + 8 + 8), lba("VTS_01_0.IFO") - lba("VIDEO_TS.IFO"));
    // AUDIO_TS is there, empty.
    qlntest::RunToolOk({"isoinfo", "-d", "-i", image});
    const qlntest::ToolRun listing = qlntest::RunToolOk({"isoinfo", "-l", "-i", image});
    ASSERT_TRUE(listing.Ok());
    EXPECT_NE(listing.out.find("Directory listing of /AUDIO_TS/"), std::string::npos) << listing.Output();
    EXPECT_NE(listing.out.find("VTS_01_1.VOB;1"), std::string::npos) << listing.Output();
}

// Lower-case names are taken (the format's names, blind to case) and written
// upper-cased; without upper-casing they are still all written, in the
// format's order. A file the format does not know is refused in VIDEO_TS.
TEST_F(DVDVideoBurnTest, LowerCaseAndStrayFilesInVideoTS)
{
    QLN_REQUIRE_TOOLS("lsdvd", "udfclient", "diff");
    const fs::path lower = dir.Path() / "lower";
    fs::create_directories(lower);
    for (const auto& entry : fs::directory_iterator(dvd / "VIDEO_TS")) {
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::copy_file(entry.path(), lower / name);
    }
    EXPECT_EQ(1, IsValidVideoTsFolder(lower.c_str()));
    DVDVideoOptions options{};
    options.PadVideoObjects = 1;
    options.UpperCaseNames = 1;
    std::string image = BurnVideo(lower, "upper.iso", options);
    const qlntest::ToolRun lsdvd = qlntest::RunToolOk({"lsdvd", image});
    ASSERT_TRUE(lsdvd.Ok());
    EXPECT_NE(lsdvd.Output().find("Title: 01"), std::string::npos) << lsdvd.Output();
    EXPECT_EQ(1u, udftest::UdfreadFiles(image).count("/VIDEO_TS/VTS_01_1.VOB"));
    ASSERT_EQ(0, DeInitialize());
    events.Clear();

    options.UpperCaseNames = 0;
    image = BurnVideo(lower, "lower.iso", options);
    const auto listed = udftest::UdfreadList(image);
    std::vector<std::string> order;
    for (const auto& [path, file] : listed)
        if (path.rfind("/VIDEO_TS/", 0) == 0)
            order.push_back(path.substr(10) + "@" + std::to_string(file.lba));
    ASSERT_EQ(5u, order.size()) << ::testing::PrintToString(order);
    const std::string volume = udftest::UdfclientGetVolume(image, dir / "copy");
    ASSERT_FALSE(volume.empty());
    const qlntest::ToolRun diff = qlntest::DiffTrees(lower.string(), volume + "/VIDEO_TS");
    EXPECT_EQ(0, diff.status) << diff.Output();
    const auto lbaOf = [&](const std::string& name) {
        for (const auto& [path, file] : listed)
            if (path == "/VIDEO_TS/" + name)
                return file.lba;
        ADD_FAILURE() << name;
        return 0u;
    };
    EXPECT_LT(lbaOf("video_ts.ifo"), lbaOf("video_ts.bup"));
    EXPECT_LT(lbaOf("video_ts.bup"), lbaOf("vts_01_0.ifo"));
    EXPECT_LT(lbaOf("vts_01_0.ifo"), lbaOf("vts_01_1.vob"));
    EXPECT_LT(lbaOf("vts_01_1.vob"), lbaOf("vts_01_0.bup"));
    // The backups lie where the information files place them.
    const std::string vmg = ReadAll(dvd / "VIDEO_TS" / "VIDEO_TS.IFO");
    EXPECT_EQ(BigEndian32(vmg, 0x0C) - BigEndian32(vmg, 0x1C), lbaOf("video_ts.bup") - lbaOf("video_ts.ifo"));
    const std::string vts = ReadAll(dvd / "VIDEO_TS" / "VTS_01_0.IFO");
    EXPECT_EQ(BigEndian32(vts, 0x0C) - BigEndian32(vts, 0x1C), lbaOf("vts_01_0.bup") - lbaOf("vts_01_0.ifo"));

    // A stray file: the folder is no VIDEO_TS folder, and the project takes
    // the format's files and refuses the stray one.
    const fs::path stray = dir.Path() / "stray";
    fs::copy(dvd / "VIDEO_TS", stray);
    WriteFile(stray / "README.TXT", "not a video file\n");
    EXPECT_EQ(0, IsValidVideoTsFolder(stray.c_str()));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_DVD_VIDEO, -1));
    EXPECT_EQ(Result::NotAllowed, AddFolder(stray, "\\VIDEO_TS"));
    EXPECT_EQ(0, AddSource(stray / "README.TXT"));
    RemoveDirParams remove;
    std::memset(&remove, 0, sizeof remove);
    remove.Path = "\\AUDIO_TS";
    EXPECT_EQ(Result::NotAllowed, RemoveDir(remove));
    CreateDirParams create;
    std::memset(&create, 0, sizeof create);
    create.Name = "MENU";
    create.Parent = "\\VIDEO_TS";
    EXPECT_EQ(Result::NotAllowed, CreateDir(create));
}

// Files that are no real information files: with the pad option a title
// set's video objects reach 16 sectors in front of its backup, without it
// the files follow each other.
TEST_F(DVDVideoBurnTest, ThePadOptionFillsSmallTitleSets)
{
    const fs::path video = dir.Path() / "plain";
    WriteFile(video / "VTS_01_0.IFO", qlntest::PatternBytes(2 * 2048, 1));
    WriteFile(video / "VTS_01_1.VOB", qlntest::PatternBytes(10 * 2048, 2));
    WriteFile(video / "VTS_01_0.BUP", qlntest::PatternBytes(2 * 2048, 1));
    for (const std::uint8_t pad : {1, 0}) {
        SCOPED_TRACE(pad);
        DVDVideoOptions options{};
        options.PadVideoObjects = pad;
        options.UpperCaseNames = 1;
        const std::string image = BurnVideo(video, "plain" + std::to_string(pad) + ".iso", options);
        const auto files = udftest::UdfreadFiles(image);
        const std::uint32_t ifo = files.at("/VIDEO_TS/VTS_01_0.IFO").lba;
        EXPECT_EQ(ifo + 2, files.at("/VIDEO_TS/VTS_01_1.VOB").lba);
        EXPECT_EQ(ifo + 12 + (pad == 1 ? 6 : 0), files.at("/VIDEO_TS/VTS_01_0.BUP").lba);
        DVDVideoOptions stored;
        std::memset(&stored, 0xFF, sizeof stored);
        ASSERT_EQ(0, GetDVDVideoOptions(&stored));
        EXPECT_EQ(pad, stored.PadVideoObjects);
        EXPECT_EQ(0u, stored.Reserved2[3]);
        ASSERT_EQ(0, DeInitialize());
        events.Clear();
    }
}

}  // namespace
