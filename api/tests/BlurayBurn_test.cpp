// Blu-ray discs written through the exported functions: a BDMV folder as
// UDF 2.50 whose files libudfread finds in playback order; two sessions of
// UDF 2.60 on a BD-R recorded with pseudo-overwrite, on the emulated
// recorder and on the BD-R image recorder with its ".bdi" side file, every
// file read back through the UDF parser; a spare area without room.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/session/Quillon.h"
#include "api/tests/HostBurnSupport.h"
#include "devices/image/BDRImageDevice.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/UDFPeerReaders.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace hostburn;

void MakeBDMV(const fs::path& root)
{
    WriteFile(root / "BDMV" / "index.bdmv", Bytes(300, 1));
    WriteFile(root / "BDMV" / "MovieObject.bdmv", Bytes(500, 2));
    WriteFile(root / "BDMV" / "PLAYLIST" / "00000.mpls", Bytes(700, 3));
    WriteFile(root / "BDMV" / "CLIPINF" / "00001.clpi", Bytes(900, 4));
    WriteFile(root / "BDMV" / "CLIPINF" / "00002.clpi", Bytes(900, 5));
    WriteFile(root / "BDMV" / "STREAM" / "00001.m2ts", Bytes(6144 * 20, 6));
    WriteFile(root / "BDMV" / "STREAM" / "00002.m2ts", Bytes(6144 * 7, 7));
    WriteFile(root / "BDMV" / "BACKUP" / "index.bdmv", Bytes(300, 1));
    WriteFile(root / "BDMV" / "BACKUP" / "MovieObject.bdmv", Bytes(500, 2));
    WriteFile(root / "CERTIFICATE" / "id.bdmv", Bytes(100, 8));
}

// Every file of the folder expected, read through the UDF parser from the
// disc in recorder, byte for byte.
void ExpectFilesReadBack(DrvLib::MMDevice& recorder, const fs::path& expected)
{
    std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(&recorder, 1);
    ASSERT_NE(root, nullptr);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
        if (!entry.is_regular_file())
            continue;
        std::string discPath;
        for (const auto& part : fs::relative(entry.path(), expected))
            discPath += "\\" + part.string();
        FileSys::FSObject* node = root->FindByPath(KString::FromUtf8(discPath.c_str()));
        ASSERT_NE(node, nullptr) << discPath;
        ASSERT_NE(node->AsFile(), nullptr) << discPath;
        FileSys::UDFLib::UDFFileReader reader(&recorder, node->AsFile());
        std::string read(reader.GetSize(), '\0');
        if (!read.empty()) {
            ASSERT_EQ(static_cast<int>(read.size()), reader.Read(reinterpret_cast<std::uint8_t*>(read.data()),
                                                                 static_cast<std::uint32_t>(read.size())))
                    << discPath;
        }
        EXPECT_EQ(ScratchDir::ReadAll(entry.path().string()), read) << discPath;
        ++files;
    }
    EXPECT_GT(files, 0);
}

struct BlurayBurnTest : HostBurnTest {
    // A project of type 8 at revision with the folder in its root.
    void NewProject(const fs::path& source, int revision)
    {
        ASSERT_EQ(0, CreateProject(8, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        ASSERT_EQ(0, SetUDFOptions(revision, 0, 0, 0, 0, 0, 0));
        ASSERT_EQ(0, AddFolder(source));
    }

    // A second session: the last one imported, added is put in \NEW.
    void ContinueWith(const fs::path& added)
    {
        ASSERT_EQ(0, CreateProject(8, 0));
        UDFOptionsShort stored;
        ASSERT_EQ(0, GetUDFOptions(&stored));
        EXPECT_EQ(0x0260u, stored.Revision);
        FileInfo entry;
        EXPECT_EQ(0, GetFileEntry("\\BDMV\\index.bdmv", &entry));
        CreateDirParams create;
        std::memset(&create, 0, sizeof create);
        create.Name = "NEW";
        create.Parent = "\\";
        ASSERT_EQ(0, CreateDir(create));
        ASSERT_EQ(0, AddFolder(added, "\\NEW"));
        RemoveFileParams remove;
        std::memset(&remove, 0, sizeof remove);
        remove.Name = "id.bdmv";
        remove.Folder = "\\CERTIFICATE";
        ASSERT_EQ(0, RemoveFile(remove));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
    }

    // The expected content after the second session.
    fs::path Expected(const fs::path& first, const fs::path& added)
    {
        const fs::path expected = dir.Path() / "expected";
        fs::copy(first, expected, fs::copy_options::recursive);
        fs::remove(expected / "CERTIFICATE" / "id.bdmv");
        fs::copy(added, expected / "NEW", fs::copy_options::recursive);
        return expected;
    }

    std::unique_ptr<DrvLib::MMDevice> OpenRecorder()
    {
        return std::unique_ptr<DrvLib::MMDevice>(NewSDK::GetQuillon()->GetDeviceManager()->OpenBurnDevices());
    }
};

TEST_F(BlurayBurnTest, ABDMVFolderIsWrittenAsUDF250InPlaybackOrder)
{
    QLN_REQUIRE_TOOLS("udfinfo", "udfclient", "diff");
    const fs::path source = dir.Path() / "movie";
    MakeBDMV(source);
    Start(1);
    const std::string image = dir / "movie.iso";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    NewProject(source, 0x0250);
    BurnProject();

    const qlntest::ToolRun info = qlntest::RunToolOk({"udfinfo", image});
    ASSERT_TRUE(info.Ok());
    EXPECT_NE(info.out.find("udfrev=2.50"), std::string::npos) << info.Output();
    const auto files = udftest::UdfreadFiles(image);
    ASSERT_EQ(10u, files.size());
    // Names compared exactly: upper case before lower case.
    const std::vector<std::string> order = {"/BDMV/MovieObject.bdmv",   "/BDMV/index.bdmv",
                                            "/BDMV/CLIPINF/00001.clpi", "/BDMV/STREAM/00001.m2ts",
                                            "/BDMV/CLIPINF/00002.clpi", "/BDMV/STREAM/00002.m2ts",
                                            "/BDMV/BACKUP/index.bdmv"};
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(files.at(order[i - 1]).lba, files.at(order[i]).lba) << order[i - 1] << " " << order[i];
    EXPECT_LT(files.at("/BDMV/PLAYLIST/00000.mpls").lba, files.at("/BDMV/BACKUP/index.bdmv").lba);
    EXPECT_LT(files.at("/CERTIFICATE/id.bdmv").lba, files.at("/BDMV/BACKUP/MovieObject.bdmv").lba);
    const std::string volume = udftest::UdfclientGetVolume(image, dir / "copy");
    ASSERT_FALSE(volume.empty());
    const qlntest::ToolRun diff = qlntest::DiffTrees(source.string(), volume);
    EXPECT_EQ(0, diff.status) << diff.Output();

    // UDF 2.60 is refused on the rewritable disc the image recorder holds.
    ASSERT_EQ(0, DeInitialize());
    drive->InsertMedium(Testing::MediumKind::BdRe);
    Start();
    NewProject(source, 0x0260);
    EXPECT_EQ(Result::InvalidUdfVersion, Prepare());
}

TEST_F(BlurayBurnTest, TwoPseudoOverwriteSessionsOnTheEmulatedBDR)
{
    drive->InsertMedium(Testing::MediumKind::BdR);
    Start();
    const fs::path first = dir.Path() / "first";
    MakeBDMV(first);
    NewProject(first, 0x0260);
    BurnProject();
    EXPECT_EQ(Testing::MediumKind::BdRPow, drive->GetMedium()->GetKind());
    {
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder();
        ExpectFilesReadBack(*recorder, first);
    }

    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", Bytes(100000, 9));
    WriteFile(added / "sub" / "note.txt", "second session\n");
    ContinueWith(added);
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(2));
    EXPECT_EQ("", events.LastError());
    std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder();
    ExpectFilesReadBack(*recorder, Expected(first, added));
}

TEST_F(BlurayBurnTest, TwoPseudoOverwriteSessionsOnTheImageRecorder)
{
    Start(1);
    const std::string image = dir / "disc.img";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    const fs::path first = dir.Path() / "first";
    MakeBDMV(first);
    NewProject(first, 0x0260);
    BurnProject();
    ASSERT_TRUE(fs::exists(dir / "disc.bdi"));

    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", Bytes(100000, 9));
    ContinueWith(added);
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(2));
    EXPECT_EQ("", events.LastError());
    ASSERT_EQ(0, DeInitialize());

    // The image with its side file, read as the recorder reads it.
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    EXPECT_FALSE(disc.GetReplacements().empty());
    ExpectFilesReadBack(disc, Expected(first, added));
}

// A second session whose changed clusters find no free cluster in a track
// nor in the spare area: the burn ends with the recorder's error.
TEST_F(BlurayBurnTest, AFullSpareAreaFailsTheBurn)
{
    Start(1);
    const std::string image = dir / "full.img";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    const fs::path first = dir.Path() / "first";
    MakeBDMV(first);
    NewProject(first, 0x0260);
    BurnProject();

    // The data track keeps room for the new metadata and its mirror only,
    // and the spare area has no cluster left (the job's recorder object has
    // saved the side file when the job ended).
    {
        std::fstream side(dir / "full.bdi", std::ios::in | std::ios::out | std::ios::binary);
        std::uint8_t record[16];
        side.seekg(4 + 16);  // track 2
        side.read(reinterpret_cast<char*>(record), 16);
        const std::uint32_t start = LoadLE32(record);
        const std::uint32_t next = LoadLE32(record + 12);
        StoreLE32(record + 4, next - start + 2);
        side.seekp(4 + 16);
        side.write(reinterpret_cast<const char*>(record), 16);
        side.seekg(0);
        side.read(reinterpret_cast<char*>(record), 4);
        const std::streamoff spare = 4 + 16 * static_cast<std::streamoff>(LoadLE32(record));
        side.seekg(spare);
        side.read(reinterpret_cast<char*>(record), 16);
        StoreLE32(record + 12, DrvLib::BDRImageDevice::kNone);
        side.seekp(spare);
        side.write(reinterpret_cast<const char*>(record), 16);
    }
    events.Clear();
    ASSERT_EQ(0, CreateProject(8, 0));
    RemoveFileParams remove;
    std::memset(&remove, 0, sizeof remove);
    remove.Name = "id.bdmv";
    remove.Folder = "\\CERTIFICATE";
    ASSERT_EQ(0, RemoveFile(remove));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_NE("", events.LastError());
    EXPECT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), events.Names());
    // The new clusters were appended; no changed cluster found a place.
    ASSERT_EQ(0, DeInitialize());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    for (const DrvLib::BDRImageDevice::Area& track : disc.GetTracks())
        EXPECT_FALSE(track.HasRoom());
    EXPECT_FALSE(disc.GetSpare().HasRoom());
    EXPECT_TRUE(disc.GetReplacements().empty());
}

}  // namespace
