// ISO 9660 projects burned end to end: through the write tasks to the
// emulated recorder or an image recorder, read back with xorriso/osirrox
// and compared with the sources; a second session appended to a disc whose
// first session was imported; compressed and encrypted file data decoded
// with zlib (python3) and OpenSSL's Blowfish.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devices/content/ContentDetector.h"
#include "devices/image/DVDImageDevice.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/media/DiscIdentity.h"
#include "engine/jobs/TaskList.h"
#include "events/sink/CallBacks.h"
#include "filesystems/import/ISOSessionReader.h"
#include "foundation/ResultCode.h"
#include "projects/core/ProjectFactory.h"
#include "projects/iso/ISOProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/tests/DataTestSupport.h"
#include "testing/MediumImage.h"

namespace {

using datatest::WriteFile;
namespace fs = std::filesystem;

// A folder tree with the sizes that matter to a layout: empty files, a
// file of exactly one sector, one just past it, larger ones, nested folders,
// names that differ only in case and names that need Joliet or Rock Ridge.
// small: a tree of a few dozen sectors (OpenSSL decrypts piece by piece).
void MakeTree(const fs::path& root, bool small = false)
{
    WriteFile(root / "empty.txt", "");
    WriteFile(root / "one_sector.bin", qlntest::PatternBytes(2048, 1));
    WriteFile(root / "just_past.bin", qlntest::PatternBytes(2049, 2));
    WriteFile(root / "Mixed Case Name with spaces.txt", "hello\n");
    WriteFile(root / "docs" / "readme.md", "# readme\n");
    WriteFile(root / "docs" / "a" / "b" / "c" / "deep.dat", qlntest::PatternBytes(small ? 20000 : 100000, 3));
    WriteFile(root / "docs" / "a" / "also-empty", "");
    if (!small)
        WriteFile(root / "media" / "big.raw", qlntest::PatternBytes(700000, 4));
    WriteFile(root / "media" / "long name that is longer than thirty-one characters.bin",
              qlntest::PatternBytes(5000, 5));
    fs::create_directories(root / "nothing here");
    // Linux names: names that differ only in case (a file beside a folder
    // too), trailing dots, and a name past Joliet's 64 characters.
    WriteFile(root / "Case.txt", "upper\n");
    WriteFile(root / "case.txt", "lower\n");
    WriteFile(root / "DOCS", "a file beside the folder docs\n");
    WriteFile(root / "Docs" / "upper.txt", "a folder beside the folder docs\n");
    WriteFile(root / "...", "three dots\n");
    WriteFile(root / "trailing.", "one dot\n");
    WriteFile(root / "media" / (std::string(90, 'n') + ".name past sixty-four characters"), "long\n");
}

class ISOBurnTest : public ::testing::Test {
protected:
    std::unique_ptr<Projects::ISOProject> NewProject(bool jolietAndRockRidge = true, bool finalize = true)
    {
        std::unique_ptr<Projects::IProject> made = CreateProjectByType(QLN_PROJECT_ISO, &sink);
        EXPECT_NE(made, nullptr);
        std::unique_ptr<Projects::ISOProject> project(static_cast<Projects::ISOProject*>(made.release()));
        EXPECT_EQ(project->ResetOptions(), 0);
        ProjectOptions options;
        project->GetOptions(options);
        Projects::CopyTextField(options.VolumeLabel, sizeof options.VolumeLabel, "QLN_TEST", 8);
        options.Joliet = jolietAndRockRidge ? 1 : 0;
        options.RockRidge = jolietAndRockRidge ? 1 : 0;
        options.Finalize = finalize ? 1 : 0;
        project->SetOptions(options);
        return project;
    }

    // Prepare, task list, every task in order.
    static void Burn(Projects::ISOProject& project, DrvLib::MMDevice* device)
    {
        ASSERT_EQ(project.Prepare(device), 0);
        TaskList* list = nullptr;
        ASSERT_EQ(project.CreateTaskList(device, &list), 0);
        std::unique_ptr<TaskList> owned(list);
        ASSERT_EQ(datatest::RunTasks(*list, device), 0);
    }

    std::string Export(datatest::Rig& rig, const std::string& name)
    {
        const std::string path = dir / name;
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), path, &error)) << error;
        return path;
    }

    // Extracts the volume (the one starting at sector start) into a folder.
    std::string Extract(const std::string& image, const std::string& name, std::uint32_t start = 0)
    {
        const std::string out = dir / name;
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out, start);
        EXPECT_EQ(extracted.status, 0) << extracted.Output();
        return out;
    }

    static void ExpectSameTree(const std::string& expected, const std::string& actual)
    {
        const qlntest::ToolRun diff = qlntest::DiffTrees(expected, actual);
        EXPECT_EQ(diff.status, 0) << diff.Output();
    }

    void SetUp() override { QLN_REQUIRE_TOOLS("xorriso", "osirrox", "isoinfo", "python3", "openssl"); }

    ScratchDir dir;
    CallBacks sink;
};

TEST_F(ISOBurnTest, AFolderTreeBurnedToDVDPlusRReadsBackEqual)
{
    const fs::path source = dir.Path() / "src";
    MakeTree(source);
    datatest::Rig rig(Testing::MediumKind::DvdPlusR);
    auto project = NewProject();
    ASSERT_EQ(project->AddDirectory(KString((source.string() + "/").c_str()), KString(u"\\"), KString(), 0, true, 0),
              0);
    Burn(*project, rig.device.get());
    const std::string image = Export(rig, "dvd.iso");
    ExpectSameTree(source.string(), Extract(image, "out"));

    // The disc holds what an ISO 9660 project writes.
    DrvLib::TrackContent found;
    ASSERT_EQ(DrvLib::DetectTrackContent(rig.device.get(), 0, found), 0);
    EXPECT_EQ(found.kind, DrvLib::kContentISO9660);
    EXPECT_TRUE(found.joliet);
    EXPECT_TRUE(found.rockRidge);
    EXPECT_FALSE(found.compressed || found.encrypted);
    EXPECT_EQ(DrvLib::CheckTrackContent(found, DrvLib::ExpectedTrackContent(QLN_PROJECT_ISO, nullptr),
                                        DrvLib::ContentCheck()),
              0);

    const qlntest::ToolRun info = qlntest::RunTool({"isoinfo", "-d", "-i", image});
    ASSERT_EQ(info.status, 0) << info.err;
    const std::string& report = info.out;
    EXPECT_NE(report.find("Volume id: QLN_TEST"), std::string::npos) << report;
    EXPECT_NE(report.find("Joliet with UCS level"), std::string::npos) << report;
    EXPECT_NE(report.find("Rock Ridge signatures version 1 found"), std::string::npos) << report;
}

TEST_F(ISOBurnTest, AFolderTreeBurnedToADVDImageFileReadsBackEqual)
{
    const fs::path source = dir.Path() / "src";
    MakeTree(source);
    const std::string image = dir / "image.iso";
    std::unique_ptr<DrvLib::MMDevice> device(
            DrvLib::CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kDVDPlusRW), &sink));
    ASSERT_NE(device, nullptr);
    auto project = NewProject();
    ASSERT_EQ(project->AddDirectory(KString(source.string().c_str()), KString(u"\\"), KString(), 0, true, 0), 0);
    Burn(*project, device.get());
    device.reset();
    ExpectSameTree(source.string(), Extract(image, "out"));
    EXPECT_EQ(fs::file_size(image) % 2048, 0u);
}

// A second session: the first one's tree imported, a file added, one
// replaced, one removed; readers of the disc's last session see the merge.
TEST_F(ISOBurnTest, ASecondSessionShowsTheMergedTree)
{
    for (Testing::MediumKind kind : {Testing::MediumKind::CdR, Testing::MediumKind::DvdPlusR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ScratchDir work;
        const fs::path first = work.Path() / "first";
        WriteFile(first / "keep.txt", "kept from session one\n");
        WriteFile(first / "remove.me", qlntest::PatternBytes(3000, 8));
        WriteFile(first / "dir" / "old.bin", qlntest::PatternBytes(9000, 9));
        WriteFile(first / "dir" / "Case Sensitive Name.txt", "rock ridge name\n");
        datatest::Rig rig(kind);
        auto one = NewProject(true, false);
        ASSERT_EQ(one->AddDirectory(KString(first.string().c_str()), KString(u"\\"), KString(), 0, true, 0), 0);
        Burn(*one, rig.device.get());

        FileSys::ISOLib::ISOSessionReader reader(rig.device.get(), -1);
        std::unique_ptr<FileSys::Directory> session = reader.ReadRockRidgeTree();
        ASSERT_NE(session, nullptr);
        auto two = NewProject(true, true);
        ASSERT_EQ(two->ImportSession(session.get()), 0);
        two->SetImportedDiscID(std::unique_ptr<DrvLib::IDiscID>(DrvLib::CreateDiscID(*rig.device)));
        WriteFile(work.Path() / "new" / "added.txt", "session two\n");
        WriteFile(work.Path() / "new" / "old.bin", qlntest::PatternBytes(5000, 10));
        ASSERT_EQ(two->AddFile(KString((work / "new/added.txt").c_str()), KString(u"\\dir"), KString(), 0), 0);
        ASSERT_EQ(two->RemoveFile(KString(u"\\dir"), KString(u"old.bin")), 0);
        ASSERT_EQ(two->AddFile(KString((work / "new/old.bin").c_str()), KString(u"\\dir"), KString(), 0), 0);
        ASSERT_EQ(two->RemoveFile(KString(u"\\"), KString(u"remove.me")), 0);
        Burn(*two, rig.device.get());
        const std::uint32_t start = two->GetMainImage().GetBegin();
        EXPECT_GT(start, 0u);

        const fs::path expected = work.Path() / "expected";
        WriteFile(expected / "keep.txt", "kept from session one\n");
        WriteFile(expected / "dir" / "Case Sensitive Name.txt", "rock ridge name\n");
        WriteFile(expected / "dir" / "added.txt", "session two\n");
        WriteFile(expected / "dir" / "old.bin", qlntest::PatternBytes(5000, 10));
        const std::string image = (work.Path() / "disc.iso").string();
        std::string error;
        ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), image, &error)) << error;
        const qlntest::ToolRun found = qlntest::RunTool(
                {"xorriso", "-load", "sbsector", std::to_string(start), "-indev", image, "-find", "/", "-type", "f"});
        ASSERT_EQ(found.status, 0) << found.Output();
        const std::string listing = found.Output();
        EXPECT_NE(listing.find("'/dir/added.txt'"), std::string::npos) << listing;
        EXPECT_NE(listing.find("'/keep.txt'"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("remove.me"), std::string::npos) << listing;
        ExpectSameTree(expected.string(), Extract(image, "merged" + std::to_string(static_cast<int>(kind)), start));
    }
}

// On an overwritable medium the new session follows the old volume and its
// first 32 sectors are copied to the start, where readers look; the first
// session's files lie behind those sectors and survive.
TEST_F(ISOBurnTest, ASecondSessionInADVDImageFileIsFoundAtTheStart)
{
    const std::string image = dir / "two.iso";
    WriteFile(dir.Path() / "first" / "old.txt", "one\n");
    WriteFile(dir.Path() / "first" / "gone.txt", "gone\n");
    {
        std::unique_ptr<DrvLib::MMDevice> device(
                DrvLib::CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kDVDPlusRW), &sink));
        ASSERT_NE(device, nullptr);
        auto one = NewProject(true, false);
        ASSERT_EQ(one->AddDirectory(KString((dir / "first").c_str()), KString(u"\\"), KString(), 0, true, 0), 0);
        Burn(*one, device.get());
    }
    const auto firstSize = fs::file_size(image);
    // The factory never hands out a recorder over an existing file; this
    // test continues its own image.
    std::unique_ptr<DrvLib::MMDevice> device(new DrvLib::DVDImageDevice(KString(image.c_str()), false, &sink));
    FileSys::ISOLib::ISOSessionReader reader(device.get(), -1);
    std::unique_ptr<FileSys::Directory> session = reader.ReadRockRidgeTree();
    ASSERT_NE(session, nullptr);
    auto two = NewProject(true, true);
    ASSERT_EQ(two->ImportSession(session.get()), 0);
    WriteFile(dir.Path() / "new.txt", "two\n");
    ASSERT_EQ(two->AddFile(KString((dir / "new.txt").c_str()), KString(u"\\"), KString(), 0), 0);
    ASSERT_EQ(two->RemoveFile(KString(u"\\"), KString(u"gone.txt")), 0);
    Burn(*two, device.get());
    device.reset();
    EXPECT_GE(two->GetMainImage().GetBegin() * std::uint64_t{2048}, firstSize);

    WriteFile(dir.Path() / "expected" / "old.txt", "one\n");
    WriteFile(dir.Path() / "expected" / "new.txt", "two\n");
    ExpectSameTree(dir / "expected", Extract(image, "out"));
}

std::string Sector(const std::string& image, std::uint32_t lba)
{
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba) * 2048);
    std::string sector(2048, '\0');
    in.read(sector.data(), 2048);
    return sector;
}

// The volume space size of the primary volume descriptor of the volume at start.
std::uint32_t VolumeSpaceSize(const std::string& image, std::uint32_t start)
{
    const std::string pvd = Sector(image, start + 16);
    EXPECT_EQ(pvd.substr(0, 6), std::string("\x01"
                                            "CD001",
                                            6));
    std::uint32_t size = 0;
    std::memcpy(&size, pvd.data() + 80, 4);  // both-byte order, little-endian half first
    return size;
}

std::string Tag(bool encrypted, bool compressed)
{
    std::string tag("QLNSDK", 6);
    tag += encrypted ? 'e' : '\0';
    tag += compressed ? 'c' : '\0';
    tag.resize(2048, '\0');
    return tag;
}

constexpr const char* kPassword = "sixteen byte key";

void SetCompressEncrypt(Projects::ISOProject& project, bool compress, bool encrypt)
{
    CompressEncrypt record{};
    record.Compress = compress ? 1 : 0;
    record.CompressionLevel = 6;
    record.Encrypt = encrypt ? 1 : 0;
    record.Password = kPassword;
    ASSERT_EQ(project.SetCompressEncrypt(record), 0);
}

void ExpectDecoded(const char* mode, const std::string& extracted, const std::string& source)
{
    const qlntest::ToolRun check =
            qlntest::RunPythonFile(datatest::ScriptPath("check_decoded.py"), {mode, kPassword, extracted, source});
    EXPECT_EQ(check.status, 0) << check.Output();
}

// On a write-once disc the compressed file data go first; the structures,
// laid out with the sizes on disc, follow at the next writable address.
TEST_F(ISOBurnTest, ACompressedProjectOnAWriteOnceDiscDecodesToTheSources)
{
    const fs::path source = dir.Path() / "src";
    MakeTree(source);
    for (Testing::MediumKind kind : {Testing::MediumKind::DvdPlusR, Testing::MediumKind::CdR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::string name = std::to_string(static_cast<int>(kind));
        datatest::Rig rig(kind);
        auto project = NewProject();
        SetCompressEncrypt(*project, true, false);
        ASSERT_EQ(project->AddDirectory(KString(source.string().c_str()), KString(u"\\"), KString(), 0, true, 0), 0);
        Burn(*project, rig.device.get());
        const std::uint32_t structures = project->GetMainImage().GetBegin();
        EXPECT_GT(structures, project->GetCompressionImage().GetBegin());

        const std::string image = Export(rig, name + ".iso");
        EXPECT_EQ(Sector(image, 0), Tag(false, true));
        EXPECT_EQ(Sector(image, structures), Tag(false, true));
        // The volume ends with the structures, behind the file data (ECMA-119 8.4.8).
        EXPECT_EQ(VolumeSpaceSize(image, structures), structures + project->GetMainImage().HeadSectorCount());
        ExpectDecoded("c", Extract(image, "out" + name, structures), source.string());

        // The last track carries the tag: a project that does not compress
        // may not continue the disc.
        DrvLib::TrackContent found;
        ASSERT_EQ(DrvLib::DetectTrackContent(rig.device.get(), 0, found), 0);
        EXPECT_EQ(found.kind, DrvLib::kContentISO9660);
        EXPECT_TRUE(found.compressed);
        EXPECT_FALSE(found.encrypted);
        const DrvLib::ContentFlags plain;
        DrvLib::ContentFlags compressing;
        compressing.compress = 1;
        EXPECT_EQ(DrvLib::CheckTrackContent(found, DrvLib::ExpectedTrackContent(QLN_PROJECT_ISO, &plain),
                                            DrvLib::ContentCheck()),
                  Result::CompressionConflict);
        EXPECT_EQ(DrvLib::CheckTrackContent(found, DrvLib::ExpectedTrackContent(QLN_PROJECT_ISO, &compressing),
                                            DrvLib::ContentCheck()),
                  0);
    }
}

// A rewritable DVD (here an image file) takes the structures in front of
// the files and rewrites them in place.
TEST_F(ISOBurnTest, ACompressedAndEncryptedImageFileDecodesToTheSources)
{
    const fs::path source = dir.Path() / "src";
    MakeTree(source, true);
    const std::string image = dir / "ce.iso";
    std::unique_ptr<DrvLib::MMDevice> device(
            DrvLib::CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kDVDPlusRW), &sink));
    ASSERT_NE(device, nullptr);
    auto project = NewProject();
    SetCompressEncrypt(*project, true, true);
    EXPECT_EQ(project->GetImageMediumType().GetCode(), MediumType::kDVDPlusRW);
    ASSERT_EQ(project->AddDirectory(KString(source.string().c_str()), KString(u"\\"), KString(), 0, true, 0), 0);
    Burn(*project, device.get());
    device.reset();
    EXPECT_EQ(Sector(image, 0), Tag(true, true));
    // The volume ends with the last file, behind the structures.
    EXPECT_EQ(VolumeSpaceSize(image, 0), fs::file_size(image) / 2048);
    ExpectDecoded("ce", Extract(image, "out"), source.string());
}

TEST_F(ISOBurnTest, AnEncryptedProjectOnCDRDecodesToTheSources)
{
    const fs::path source = dir.Path() / "src";
    MakeTree(source, true);
    datatest::Rig rig(Testing::MediumKind::CdR);
    auto project = NewProject();
    SetCompressEncrypt(*project, false, true);
    ASSERT_EQ(project->AddDirectory(KString(source.string().c_str()), KString(u"\\"), KString(), 0, true, 0), 0);
    Burn(*project, rig.device.get());
    const std::string image = Export(rig, "encrypted.iso");
    EXPECT_EQ(Sector(image, 0), Tag(true, false));
    ExpectDecoded("e", Extract(image, "out"), source.string());
}

}  // namespace
