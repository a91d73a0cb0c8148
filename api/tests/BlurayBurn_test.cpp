// Blu-ray discs written through the exported functions: a BDMV folder as
// UDF 2.50 whose files libudfread finds in playback order; two sessions of
// UDF 2.60 on a BD-R recorded with pseudo-overwrite, on the emulated
// recorder and on the BD-R image recorder with its ".bdi" side file, every
// file read back through the UDF parser; a spare area without room; each
// kind of edit of a recorded tree written by a second session and read
// back by udfclient, udfdump, udfinfo and the UDF parser; an edit made
// after the second session was prepared; a session prepared before another
// writer recorded one; a folder walk that meets names the project holds
// already; files at every boundary of a maximal UDF extent, laid out and
// burned; an image newer than its side file read as it is and not written,
// whichever library wrote that side file; the room a host sizes a session
// by, and a project too large for it.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/Quillon.h"
#include "api/tests/HostBurnSupport.h"
#include "devices/image/BDRImageDevice.h"
#include "devices/image/BDRNames.h"
#include "devices/image/VDImageDevice.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/udf/ExtentList.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"
#include "projects/bluray/BlurayProject.h"
#include "testing/filesystems/UDFPeerReaders.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/TestText.h"

namespace {

using namespace hostburn;

void MakeBDMV(const fs::path& root)
{
    WriteFile(root / "BDMV" / "index.bdmv", qlntest::PatternBytes(300, 1));
    WriteFile(root / "BDMV" / "MovieObject.bdmv", qlntest::PatternBytes(500, 2));
    WriteFile(root / "BDMV" / "PLAYLIST" / "00000.mpls", qlntest::PatternBytes(700, 3));
    WriteFile(root / "BDMV" / "CLIPINF" / "00001.clpi", qlntest::PatternBytes(900, 4));
    WriteFile(root / "BDMV" / "CLIPINF" / "00002.clpi", qlntest::PatternBytes(900, 5));
    WriteFile(root / "BDMV" / "STREAM" / "00001.m2ts", qlntest::PatternBytes(6144 * 20, 6));
    WriteFile(root / "BDMV" / "STREAM" / "00002.m2ts", qlntest::PatternBytes(6144 * 7, 7));
    WriteFile(root / "BDMV" / "BACKUP" / "index.bdmv", qlntest::PatternBytes(300, 1));
    WriteFile(root / "BDMV" / "BACKUP" / "MovieObject.bdmv", qlntest::PatternBytes(500, 2));
    WriteFile(root / "CERTIFICATE" / "id.bdmv", qlntest::PatternBytes(100, 8));
}

// Every file of the folder expected, read through the UDF parser from the
// disc in recorder (below the disc folder discFolder), byte for byte.
void ExpectFilesReadBack(DrvLib::MMDevice& recorder, const fs::path& expected, const std::string& discFolder = "")
{
    std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(&recorder, 1);
    ASSERT_NE(root, nullptr);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
        if (!entry.is_regular_file())
            continue;
        std::string discPath = discFolder;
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

// Bytes the file system has allocated for a file (its holes left out).
std::uint64_t Allocated(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}

// The first bytes of a file (at most count), as they are.
std::string Head(const std::string& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

MediumInformation MediumOf(int device)
{
    MediumInformation medium;
    std::memset(&medium, 0, sizeof medium);
    EXPECT_EQ(0, GetMediumInformation(device, &medium));
    return medium;
}

// The room GetMediumInformation reports of the BD-R in device after a
// session, whose files lie at sectors (first sector and size of each): the
// free space is what the tracks have left up to the cluster of the closing
// anchor at the medium's end, and the next writable address lies behind
// every file. The medium information.
std::vector<std::pair<std::uint32_t, std::int64_t>> SectorsOf(const std::map<std::string, udftest::UdfreadFile>& files)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> sectors;
    for (const auto& [path, file] : files)
        sectors.emplace_back(file.lba, file.size);
    return sectors;
}

// The same of every file of the UDF volume on the disc in recorder, read
// through the UDF parser.
void CollectSectors(const FileSys::Directory& folder, std::vector<std::pair<std::uint32_t, std::int64_t>>& sectors)
{
    for (FileSys::FSObject* child : folder) {
        if (const FileSys::File* file = child->AsFile())
            sectors.emplace_back(file->GetLocation(), static_cast<std::int64_t>(file->GetSize()));
        else if (const FileSys::Directory* sub = child->AsDirectory())
            CollectSectors(*sub, sectors);
    }
}

std::vector<std::pair<std::uint32_t, std::int64_t>> SectorsOn(DrvLib::MMDevice& recorder)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> sectors;
    const std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(&recorder, 1);
    EXPECT_NE(root, nullptr);
    if (root != nullptr)
        CollectSectors(*root, sectors);
    return sectors;
}

MediumInformation ExpectRoomBehind(int device, const std::vector<std::pair<std::uint32_t, std::int64_t>>& files)
{
    const MediumInformation medium = MediumOf(device);
    EXPECT_EQ(1, medium.discStatus);
    EXPECT_EQ(medium.capacity - medium.nextWritableAddress - 32 * 2048, medium.freeSpace);
    EXPECT_FALSE(files.empty());
    for (const auto& [lba, size] : files)
        EXPECT_LE(lba * 2048.0 + static_cast<double>(size), medium.nextWritableAddress) << lba;
    return medium;
}

// Leaves the data track of the BD-R image with its side file (the side
// file's second track) room for clusters more clusters only, as though data
// had filled the rest, and removes the mark of the state the side file
// records, which names that state (the image is then read whole for a later
// state, and holds none).
void LeaveDataTrackRoom(const fs::path& image, const fs::path& side, std::uint32_t clusters)
{
    std::fstream records(side, std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t record[16];
    records.seekg(4 + 16);
    records.read(reinterpret_cast<char*>(record), 16);
    const std::uint32_t start = LoadLE32(record);
    const std::uint32_t next = LoadLE32(record + 12);
    StoreLE32(record + 4, next - start + clusters);
    records.seekp(4 + 16);
    records.write(reinterpret_cast<const char*>(record), 16);
    std::fstream bytes(image, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(static_cast<std::streamoff>(next) * 65536);
    bytes.write(std::string(2048, '\0').data(), 2048);
    ASSERT_TRUE(records.good() && bytes.good());
}

// Another writer of the BD-R image records a cluster at the next writable
// address of its first track with room.
void RecordAClusterInto(const std::string& image)
{
    DrvLib::BDRImageDevice writer(KString::FromUtf8(image.c_str()));
    writer.SetWrittenByJobs(true);
    ASSERT_EQ(0, writer.PrepareExclusiveUse());
    const DrvLib::BDRImageDevice::Area* open = nullptr;
    for (const auto& track : writer.GetTracks())
        open = track.HasRoom() && open == nullptr ? &track : open;
    ASSERT_NE(nullptr, open);
    std::vector<std::uint8_t> cluster(32 * 2048, 0x77);
    DrvLib::CommandBuffer buffer(cluster.data(), static_cast<std::uint32_t>(cluster.size()));
    ASSERT_TRUE(writer.Write10(open->nextWritable * 32, 32, &buffer));
    ASSERT_EQ(0, writer.CompleteWriting());
}

struct BlurayBurnTest : apitest::HostTest {
    // RemoveFile of the file name in the project folder.
    static int RemoveFromProject(const char* folder, const char* name)
    {
        RemoveFileParams remove;
        std::memset(&remove, 0, sizeof remove);
        remove.Name = name;
        remove.Folder = folder;
        return RemoveFile(remove);
    }

    // A project of type 8 at revision with the folder in its root.
    void NewProject(const fs::path& source, int revision)
    {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        ASSERT_EQ(0, SetUDFOptions(revision, 0, 0, 0, 0, 0, 0));
        ASSERT_EQ(0, AddFolder(source));
    }

    // A second session: the last one imported, added is put in \NEW.
    void ContinueWith(const fs::path& added)
    {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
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
        ASSERT_EQ(0, RemoveFromProject("\\CERTIFICATE", "id.bdmv"));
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

    // A Blu-ray project of a new disc with the folder, aimed at the image
    // through the image recorder, is refused at Prepare and Burn with 12
    // (the log cleared before).
    void ExpectANewDiscRefused(const std::string& image, const fs::path& folder)
    {
        UseImageRecorder(image);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
        ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
        ASSERT_EQ(0, AddFolder(folder));
        ClearProcessLog();
        EXPECT_EQ(Result::FileExists, Prepare());
        EXPECT_EQ(Result::FileExists, Burn());
    }

    // The log after ">" read the image's medium information.
    std::string LogOfReadingAsItIs(const std::string& image)
    {
        ReadImageFile(image);
        MediumInformation medium;
        EXPECT_EQ(0, GetMediumInformation(-2, &medium));
        return SavedLog();
    }

    // The side file older put back beside the image, which a later session
    // wrote: a new disc with added aimed at it is refused with 12, writing
    // nothing (image, its allocation, side file as they were); ">" reads the
    // image as it is, expected's files.
    void ExpectTheStateBeforeNotTaken(const std::string& image, const std::string& side, const std::string& older,
                                      const fs::path& added, const fs::path& expected)
    {
        const std::string head = Head(image, 32 << 20);
        const std::uintmax_t allocated = Allocated(image);
        qlntest::WriteFile(side, older.data(), older.size());
        Start(1);
        ExpectANewDiscRefused(image, added);
        const std::string log = LogOfReadingAsItIs(image);
        EXPECT_NE(std::string::npos, log.find("The BD-R side file " + side + " records another image than " + image +
                                              ", or another state of it (the image holds a later state than the "
                                              "one it records); the image is read as it is"))
                << log;
        ASSERT_EQ(0, DeInitialize());
        EXPECT_TRUE(head == Head(image, 32 << 20));
        EXPECT_EQ(allocated, Allocated(image));
        EXPECT_TRUE(older == ScratchDir::ReadAll(side));
        DrvLib::VDImageDevice asItIs(KString::FromUtf8(image.c_str()), false);
        ExpectFilesReadBack(asItIs, expected);
    }

    std::unique_ptr<DrvLib::MMDevice> OpenRecorder()
    {
        return std::unique_ptr<DrvLib::MMDevice>(NewSDK::GetQuillon()->GetDeviceManager()->OpenBurnDevices());
    }

    // A BDMV folder burned as a first UDF 2.60 session into the image at
    // image through the image recorder (the session started): the folder.
    fs::path BurnFirstSessionIntoTheImage(const std::string& image)
    {
        Start(1);
        EXPECT_EQ(0, SetBurnDevice('#'));
        EXPECT_EQ(0, SetImageFilePath(image.c_str()));
        const fs::path first = dir.Path() / "first";
        MakeBDMV(first);
        NewProject(first, 0x0260);
        BurnProject();
        return first;
    }

    // A BDMV folder burned as a first UDF 2.60 session on the emulated BD-R:
    // the folder.
    fs::path BurnFirstSessionOnTheEmulatedBDR()
    {
        drive->InsertMedium(Testing::MediumKind::BdR);
        Start();
        const fs::path first = dir.Path() / "first";
        MakeBDMV(first);
        NewProject(first, 0x0260);
        BurnProject();
        return first;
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
    ExpectAnHonestLog();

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
    const fs::path first = BurnFirstSessionOnTheEmulatedBDR();
    EXPECT_EQ(Testing::MediumKind::BdRPow, drive->GetMedium()->GetKind());
    std::vector<std::pair<std::uint32_t, std::int64_t>> files;
    {
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder();
        ExpectFilesReadBack(*recorder, first);
        files = SectorsOn(*recorder);
    }
    // Its room as on the image recorder's BD-R (the test below), one session.
    const MediumInformation once = ExpectRoomBehind(0, files);
    EXPECT_EQ(1, once.lastSession);

    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    WriteFile(added / "sub" / "note.txt", "second session\n");
    ContinueWith(added);
    BurnProject();
    std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder();
    ExpectFilesReadBack(*recorder, Expected(first, added));
    files = SectorsOn(*recorder);
    recorder.reset();
    const MediumInformation twice = ExpectRoomBehind(0, files);
    EXPECT_LT(twice.freeSpace, once.freeSpace);
    EXPECT_EQ(1, twice.lastSession);
}

// An edit made after the second session was prepared is not left out of it:
// the burn refuses the stale layout, and the layout made again writes the
// edit in place.
TEST_F(BlurayBurnTest, AnEditAfterPreparingASecondSessionIsWritten)
{
    const fs::path first = BurnFirstSessionOnTheEmulatedBDR();

    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    ASSERT_EQ(0, Prepare());
    const fs::path late = dir.Path() / "late";
    WriteFile(late / "late.bin", qlntest::PatternBytes(5000, 3));
    ASSERT_EQ(0, AddFolder(late, "\\BDMV"));
    ASSERT_EQ(0, RemoveFromProject("\\BDMV\\BACKUP", "index.bdmv"));
    EXPECT_EQ(Result::NotAllowed, Burn());

    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(2));
    EXPECT_EQ("", events.LastError());
    const fs::path expected = Expected(first, added);
    fs::copy(late, expected / "BDMV", fs::copy_options::recursive);
    fs::remove(expected / "BDMV" / "BACKUP" / "index.bdmv");
    std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder();
    ExpectFilesReadBack(*recorder, expected);
    std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(recorder.get(), 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(nullptr, root->FindByPath(KString("\\BDMV\\BACKUP\\index.bdmv")));
}

TEST_F(BlurayBurnTest, TwoPseudoOverwriteSessionsOnTheImageRecorder)
{
    const std::string image = dir / "disc.img";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    ExpectAnHonestLog();
    ASSERT_TRUE(fs::exists(dir / "disc.bdi"));

    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    BurnProject();
    ExpectAnHonestLog();
    ASSERT_EQ(0, DeInitialize());

    // The image with its side file, read as the recorder reads it.
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    EXPECT_FALSE(disc.GetReplacements().empty());
    ExpectFilesReadBack(disc, Expected(first, added));
}

// Two images whose names are not UTF-8 and differ only in those bytes
// ("caf\xe9.img" and "caf\xe8.img", in a folder whose name is not UTF-8
// either) each have the side file of their own name's bytes: both are
// burned and continued, every file read back.
TEST_F(BlurayBurnTest, TwoImagesWhoseNamesAreNotUtf8AreBurnedAndContinued)
{
    const fs::path folder = dir.Path() / "d\xe9";
    fs::create_directories(folder);
    const std::vector<std::string> images{(folder / "caf\xe9.img").string(), (folder / "caf\xe8.img").string()};
    const fs::path first = BurnFirstSessionIntoTheImage(images[0]);
    ASSERT_EQ(0, SetImageFilePath(images[1].c_str()));
    NewProject(first, 0x0260);
    BurnProject();
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    for (const std::string& image : images) {
        ASSERT_EQ(0, SetImageFilePath(image.c_str()));
        ContinueWith(added);
        BurnProject();
    }
    ExpectAnHonestLog();
    ASSERT_EQ(0, DeInitialize());
    EXPECT_TRUE(fs::exists(folder / "caf\xe9.bdi"));
    EXPECT_TRUE(fs::exists(folder / "caf\xe8.bdi"));
    const fs::path expected = Expected(first, added);
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        DrvLib::BDRImageDevice disc(KString(image.c_str()));
        ExpectFilesReadBack(disc, expected);
    }
}

// A host that starts afresh, points the image recorder at a BD-R image and
// creates the Blu-ray project that continues it gets the image's last
// session, whatever project was current before (none, a CD project, a
// Blu-ray project of UDF 2.50): the image is the BD-R its side file
// records, and the second session is written behind the first.
TEST_F(BlurayBurnTest, AFreshHostSessionContinuesTheImage)
{
    const std::string image = dir / "disc.img";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    for (const int previous : {QLN_PROJECT_NONE, QLN_PROJECT_ISO, QLN_PROJECT_AUDIO, QLN_PROJECT_BLURAY}) {
        SCOPED_TRACE(previous);
        ASSERT_EQ(0, DeInitialize());
        Start(1);
        ASSERT_EQ(0, SetBurnDevice('#'));
        ASSERT_EQ(0, SetImageFilePath(image.c_str()));
        if (previous != QLN_PROJECT_NONE) {
            ASSERT_EQ(0, CreateProject(previous, -1));
        }
        const fs::path added = dir.Path() / ("added" + std::to_string(previous + 1));
        WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
        ContinueWith(added);
        if (previous == QLN_PROJECT_BLURAY) {
            BurnProject();
            ExpectAnHonestLog();
            ASSERT_EQ(0, DeInitialize());
            DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
            ExpectFilesReadBack(disc, Expected(first, added));
        }
    }
}

// A BD-R image whose side file was damaged (cut short) is never written over
// as a blank disc: the image recorder and ">" refuse it with 15 and the log
// names the side file; image and side file stay as they were.
TEST_F(BlurayBurnTest, AnImageWithADamagedSideFileIsRefused)
{
    const std::string image = dir / "disc.img";
    BurnFirstSessionIntoTheImage(image);
    fs::resize_file(dir / "disc.bdi", 30);
    const std::string side = ScratchDir::ReadAll(dir / "disc.bdi");
    const std::uintmax_t allocated = Allocated(image);
    ClearProcessLog();
    EXPECT_EQ(Result::InvalidFileFormat, CreateProject(QLN_PROJECT_BLURAY, 0));
    EXPECT_EQ(Result::InvalidFileFormat, Prepare());
    EXPECT_EQ(Result::InvalidFileFormat, Burn());
    ASSERT_EQ(0, SetReadDevice('>'));
    MediumInformation medium;
    EXPECT_EQ(Result::InvalidFileFormat, GetMediumInformation(-2, &medium));
    // So does a burn set that holds the image recorder behind a recorder.
    ASSERT_EQ(0, SetBurnDevice('D'));
    ASSERT_EQ(0, AddBurnDevice('#'));
    EXPECT_EQ(Result::InvalidFileFormat, CreateProject(QLN_PROJECT_BLURAY, 0));
    EXPECT_NE(std::string::npos, SavedLog().find("Error: The BD-R side file " + (dir / "disc.bdi") +
                                                 " contradicts itself (track count); its image is refused: " + image));
    EXPECT_EQ(side, ScratchDir::ReadAll(dir / "disc.bdi"));
    EXPECT_EQ(allocated, Allocated(image));
}

// What a first session killed right after it created its image leaves, an
// empty image (here with no side file, or a temporary one), and any other
// file at the path that holds no disc, is a file the image recorder does
// not write over: CreateProject, whatever the session, answers 12 as
// Prepare and Burn do, the log naming the file, until the host removes it;
// the next session is then a first one. ">" answers 15: no disc reads from
// it. The file stays as it was.
TEST_F(BlurayBurnTest, AnImageAKilledFirstSessionLeftIsAFileInTheWay)
{
    const fs::path tree = dir.Path() / "tree";
    MakeBDMV(tree);
    Start(1);
    const struct {
        const char* name;
        const char* bytes;
        bool temporarySideFile;
    } cases[] = {{"empty", "", false},
                 {"empty, its temporary side file beside it", "", true},
                 {"a file that holds no disc", "not a disc", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir / "disc.img";
        WriteFile(image, c.bytes);
        const std::string temporary = DrvLib::BDRNames::TemporarySidePathOf(KString(image.c_str())).ToUtf8();
        if (c.temporarySideFile) {
            WriteFile(temporary, "a side file cut short");
        }
        UseImageRecorder(image);
        ClearProcessLog();
        EXPECT_EQ(Result::FileExists, CreateProject(QLN_PROJECT_BLURAY, -1));
        EXPECT_EQ(Result::FileExists, CreateProject(QLN_PROJECT_BLURAY, 0));
        EXPECT_EQ(Result::FileExists, Prepare());
        EXPECT_EQ(Result::FileExists, Burn());
        EXPECT_NE(std::string::npos, SavedLog().find("Error: the image file \"" + image +
                                                     "\" cannot be written: a file is there already, and it "
                                                     "holds no disc that can be read."));
        ASSERT_EQ(0, SetReadDevice('>'));
        MediumInformation medium;
        EXPECT_EQ(Result::InvalidFileFormat, GetMediumInformation(-2, &medium));
        ASSERT_EQ(0, SetReadDevice('D'));
        EXPECT_EQ(c.bytes, ScratchDir::ReadAll(image));
        fs::remove(image);
    }
    // Removed, the image's path takes a first session, which removes the
    // temporary side file the killed one left.
    NewProject(tree, 0x0260);
    BurnProject();
    EXPECT_FALSE(fs::exists(DrvLib::BDRNames::TemporarySidePathOf(KString((dir / "disc.img").c_str())).ToUtf8()));
    DrvLib::BDRImageDevice disc(KString::FromUtf8((dir / "disc.img").c_str()));
    ExpectFilesReadBack(disc, tree);
}

// An image whose name shares its side file's with a BD-R image beside it
// ("W.img" beside the "W.bdi" of "W.iso") is not that BD-R: ">" reads it as
// the ISO 9660 image it is, and a Blu-ray session aimed at it is refused
// with 12 and a log line naming both files, writing nothing. The BD-R goes
// on beside it.
// A Blu-ray project has no verification: with VerifyAfterBurn set (and
// GetOptions still saying so) its burn sends no StartVerify and no
// VerifyDone, and its log says with a notice that nothing is read back.
TEST_F(BlurayBurnTest, VerifyAfterBurnVerifiesNothingAndTheLogSaysSo)
{
    const fs::path tree = dir.Path() / "tree";
    MakeTree(tree);
    Start(1);
    UseImageRecorder(dir / "bd.iso");
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
    ProjectOptions options = DataOptions(true);
    options.VerifyAfterBurn = 1;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ(0, AddFolder(tree));
    ClearProcessLog();
    BurnProject();
    EXPECT_EQ(events.Names(), (std::vector<std::string>{"BurnDone", "JobDone"}));
    ProjectOptions stored;
    ASSERT_EQ(0, GetOptions(&stored));
    EXPECT_EQ(stored.VerifyAfterBurn, 1);
    EXPECT_NE(SavedLog().find("Notice: VerifyAfterBurn is set, but this project type has no verification: the burn "
                              "is not read back."),
              std::string::npos);
}

TEST_F(BlurayBurnTest, APlainImageBesideABDRSideFileIsKeptAsItIs)
{
    const std::string plain = dir / "W.img";
    const fs::path tree = dir.Path() / "tree";
    MakeTree(tree);
    Start(1);
    UseImageRecorder(plain);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, AddFolder(tree));
    BurnProject();
    const auto readAsItIs = [&] {
        ReadImageFile(plain);
        MediumInformation medium;
        std::memset(&medium, 0, sizeof medium);
        EXPECT_EQ(0, GetMediumInformation(-2, &medium));
        int handle = 0;
        EXPECT_EQ(0, OpenDiskSession(-2, 1, &handle, 0x01));
        EXPECT_EQ(0, CloseDiskSession(handle));
        return std::string(medium.mediumTypeName) + "/" + std::to_string(medium.lastTrack);
    };
    const std::string seen = readAsItIs();
    ASSERT_EQ(0, DeInitialize());
    const std::string bytes = ScratchDir::ReadAll(plain);
    const std::uintmax_t allocated = Allocated(plain);

    const fs::path first = BurnFirstSessionIntoTheImage(dir / "W.iso");
    ASSERT_TRUE(fs::exists(dir / "W.bdi"));
    EXPECT_EQ(seen, readAsItIs());
    ExpectANewDiscRefused(plain, tree);
    EXPECT_NE(std::string::npos,
              SavedLog().find("Error: the image file \"" + plain +
                              "\" cannot be written: a file is there already, and the BD-R "
                              "side file \"" +
                              (dir / "W.bdi") + "\" beside it records another image or another state of it."))
            << SavedLog();
    EXPECT_EQ(bytes, ScratchDir::ReadAll(plain));
    EXPECT_EQ(allocated, Allocated(plain));

    const std::string bdr = dir / "W.iso";
    UseImageRecorder(bdr);
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    BurnProject();
    ASSERT_EQ(0, DeInitialize());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(bdr.c_str()));
    ExpectFilesReadBack(disc, Expected(first, added));
    EXPECT_EQ(bytes, ScratchDir::ReadAll(plain));
}

// An image newer than its side file (the side file of session 1 put back
// beside the image of session 2, as a backup restored or a sync would) is
// not that BD-R: ">" reads the image as it is, the log noting both files;
// a session aimed at it is refused with 12 at Prepare and Burn, writing
// nothing.
// With the side file of session 2 back, session 3 continues it, and session
// 2's files read back whole.
TEST_F(BlurayBurnTest, AnImageNewerThanItsSideFileIsReadAsItIsAndNotWritten)
{
    const std::string image = dir / "W.img";
    const std::string side = dir / "W.bdi";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    const std::string older = ScratchDir::ReadAll(side);
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "big.bin", qlntest::PatternBytes(3 << 20, 9));
    ContinueWith(added);
    BurnProject();
    const std::string newer = ScratchDir::ReadAll(side);
    const std::string head = Head(image, 32 << 20);
    const std::uintmax_t allocated = Allocated(image);

    // Prepared with its own side file, burned beside the older one; and
    // aimed at it afresh.
    const fs::path late = dir.Path() / "late";
    WriteFile(late / "late.bin", qlntest::PatternBytes(5000, 3));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    ASSERT_EQ(0, AddFolder(late, "\\NEW"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, Prepare());
    qlntest::WriteFile(side, older.data(), older.size());
    ClearProcessLog();
    EXPECT_EQ(Result::FileExists, Burn());
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
    ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(0, AddFolder(late));
    EXPECT_EQ(Result::FileExists, Prepare());
    const std::string log = SavedLog();
    EXPECT_NE(std::string::npos, log.find("Error: the image file \"" + image +
                                          "\" cannot be written: a file is there already, and the BD-R side file \"" +
                                          side + "\" beside it records another image or another state of it."))
            << log;
    const std::string read = LogOfReadingAsItIs(image);
    EXPECT_NE(std::string::npos, read.find(" The BD-R side file " + side + " records another image than " + image +
                                           ", or another state of it (the image does not hold the state it records); "
                                           "the image is read as it is: " +
                                           image))
            << read;
    ASSERT_EQ(0, DeInitialize());
    EXPECT_TRUE(head == Head(image, 32 << 20));
    EXPECT_EQ(allocated, Allocated(image));
    EXPECT_TRUE(older == ScratchDir::ReadAll(side));
    const fs::path expected = Expected(first, added);
    {
        DrvLib::VDImageDevice asItIs(KString::FromUtf8(image.c_str()), false);
        ExpectFilesReadBack(asItIs, expected);
    }

    qlntest::WriteFile(side, newer.data(), newer.size());
    Start(1);
    UseImageRecorder(image);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    ASSERT_EQ(0, AddFolder(late, "\\NEW"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    BurnProject();
    ASSERT_EQ(0, DeInitialize());
    fs::copy(late, expected / "NEW", fs::copy_options::recursive);
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    ExpectFilesReadBack(disc, expected);
}

// The side file as a writer of the format without a tag leaves it: the
// tag's field, the spare area's last recorded sector, as it was.
std::string Untagged(std::string side)
{
    StoreLE32(reinterpret_cast<std::uint8_t*>(side.data()) + 4 +
                      16 * LoadLE32(reinterpret_cast<const std::uint8_t*>(side.data())) + 8,
              0xFFFFFFFF);
    return side;
}

// The side file of session 1 as a writer of the format without a tag left
// it (the library before the last, or another program), put back beside the
// image of session 2: the image holds what that side file does not record
// (session 2's clusters where it records none), so it is not that BD-R
// either. A session aimed at it is refused with 12, writing nothing; ">"
// reads the image as it is, session 2's files whole.
TEST_F(BlurayBurnTest, AnImageNewerThanAnUntaggedSideFileIsNotWritten)
{
    const std::string image = dir / "W.img";
    const std::string side = dir / "W.bdi";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    const std::string untagged = Untagged(ScratchDir::ReadAll(side));
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "big.bin", qlntest::PatternBytes(3 << 20, 9));
    ContinueWith(added);
    BurnProject();
    ASSERT_EQ(0, DeInitialize());
    ExpectTheStateBeforeNotTaken(image, side, untagged, added, Expected(first, added));
}

// A session that only removes a file writes zeros first (the new, empty
// extents of the metadata file and its mirror) and then rewrites only
// clusters the session before had replaced already, which that session's
// side file still reads unchanged: put back beside the image (as this
// library wrote it, or without a tag), that side file does not make the
// image the BD-R it records. A session aimed at it is refused with 12,
// writing nothing; ">" reads the image as it is, without the removed file.
TEST_F(BlurayBurnTest, AnImageASessionOnlyRemovingFilesChangedIsNotTheStateBefore)
{
    const std::string image = dir / "W.img";
    const std::string side = dir / "W.bdi";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "f2.bin", qlntest::PatternBytes(65812, 9));
    ContinueWith(added);
    BurnProject();
    const std::string before = ScratchDir::ReadAll(side);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    ASSERT_EQ(0, RemoveFromProject("\\BDMV", "MovieObject.bdmv"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    BurnProject();
    ASSERT_EQ(0, DeInitialize());
    const std::string after = ScratchDir::ReadAll(side);
    const fs::path expected = Expected(first, added);
    fs::remove(expected / "BDMV" / "MovieObject.bdmv");
    for (const std::string& older : {before, Untagged(before)}) {
        SCOPED_TRACE(older == before ? "this library's" : "without a tag");
        ExpectTheStateBeforeNotTaken(image, side, older, added, expected);
    }
    // Its own side file back, the image is that BD-R again.
    qlntest::WriteFile(side, after.data(), after.size());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    ExpectFilesReadBack(disc, expected);
}

// A session prepared before another process recorded one on the image is
// not written: the image no longer holds the state the project continues,
// and Burn refuses it with 12, the log saying so. The other process's
// session stays, and a project that continues it is written behind it.
TEST_F(BlurayBurnTest, ASessionPreparedBeforeAnotherWasRecordedNamesTheCause)
{
    const std::string image = dir / "shared.img";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    ASSERT_EQ(0, Prepare());

    // Another writer of the image records a cluster at the track's next
    // writable address meanwhile.
    RecordAClusterInto(image);
    const std::string side = ScratchDir::ReadAll(dir / "shared.bdi");
    EXPECT_EQ(Result::FileExists, Burn());
    EXPECT_EQ(side, ScratchDir::ReadAll(dir / "shared.bdi"));
    EXPECT_NE(std::string::npos, SavedLog().find("Error: the image file \"" + image +
                                                 "\" cannot be written: the image at its path no longer holds the "
                                                 "state the project continues."))
            << "the log's line";
    // Continued again, the session is written behind the other writer's.
    ContinueWith(added);
    ASSERT_EQ(0, Prepare());
    events.Clear();
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ("", events.LastError());
    ASSERT_EQ(0, DeInitialize());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    ExpectFilesReadBack(disc, Expected(first, added));
}

// A project that continues a BD-R image continues the state it imported:
// where the pair at the path holds another (replaced by a copy of another
// BD-R of the same layout, whose disc identity is the same, or continued by
// another writer since), Prepare and Burn refuse it with 12, the log naming
// the image, and nothing is written.
TEST_F(BlurayBurnTest, AContinuedImageThatNoLongerHoldsTheStateContinuedIsRefused)
{
    const std::string image = dir / "W.img", other = dir / "X.img";
    BurnFirstSessionIntoTheImage(image);
    // Another disc of the series: the same first session, then a session of
    // its own.
    fs::copy_file(image, other);
    fs::copy_file(dir / "W.bdi", dir / "X.bdi");
    RecordAClusterInto(other);
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    fs::copy_file(other, image, fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "X.bdi", dir / "W.bdi", fs::copy_options::overwrite_existing);
    // The pair as it is: its side file, and its image's length and time of
    // its last change (the image is too large to be read whole here).
    const auto pairPrint = [&] {
        struct stat info {};
        EXPECT_EQ(0, stat(image.c_str(), &info));
        return ScratchDir::ReadAll(dir / "W.bdi") + std::to_string(info.st_size) + "@" +
               std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    };
    const std::string pair = pairPrint();
    EXPECT_EQ(Result::FileExists, Prepare());
    EXPECT_EQ(Result::FileExists, Burn());
    EXPECT_NE(std::string::npos, SavedLog().find("Error: the image file \"" + image +
                                                 "\" cannot be written: the image at its path no longer holds the "
                                                 "state the project continues."));
    EXPECT_EQ(pair, pairPrint());
}

// An older copy of the pair put back (a backup restored) is another disc
// than the one the project continues: Prepare refuses it as such, with 1,
// before the state it holds is looked at, and nothing is written.
TEST_F(BlurayBurnTest, AnOlderCopyPutBackIsNotTheDiscContinued)
{
    const std::string image = dir / "W.img";
    BurnFirstSessionIntoTheImage(image);
    fs::copy_file(image, dir / "backup.img");
    fs::copy_file(dir / "W.bdi", dir / "backup.bdi");
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    ASSERT_EQ(0, Prepare());
    events.Clear();
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    ASSERT_EQ("", events.LastError());
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    fs::copy_file(dir / "backup.img", image, fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "backup.bdi", dir / "W.bdi", fs::copy_options::overwrite_existing);
    const std::string side = ScratchDir::ReadAll(dir / "W.bdi");
    EXPECT_EQ(Result::NotAllowed, Prepare());
    EXPECT_NE(std::string::npos, SavedLog().find("is not the disc whose session the project continues"));
    EXPECT_EQ(side, ScratchDir::ReadAll(dir / "W.bdi"));
}

// A second session whose changed clusters find no free cluster in a track
// nor in the spare area: the burn ends with the recorder's error, and the
// session is not recorded: image and side file hold the first session as
// before.
TEST_F(BlurayBurnTest, AFullSpareAreaFailsTheBurn)
{
    const std::string image = dir / "full.img";
    const fs::path first = BurnFirstSessionIntoTheImage(image);

    // The data track keeps room for the new metadata and its mirror only,
    // and the spare area has no cluster left (the job's recorder object has
    // saved the side file when the job ended).
    LeaveDataTrackRoom(image, dir / "full.bdi", 2);
    {
        std::fstream side(dir / "full.bdi", std::ios::in | std::ios::out | std::ios::binary);
        std::uint8_t record[16];
        side.read(reinterpret_cast<char*>(record), 4);
        const std::streamoff spare = 4 + 16 * static_cast<std::streamoff>(LoadLE32(record));
        side.seekg(spare);
        side.read(reinterpret_cast<char*>(record), 16);
        StoreLE32(record + 12, DrvLib::BDRImageDevice::kNone);
        side.seekp(spare);
        side.write(reinterpret_cast<const char*>(record), 16);
    }
    // As long as the spare area's clusters written up to its end make it.
    fs::resize_file(image, std::uintmax_t{DrvLib::BDRImageDevice::kMaxClusters} * 65536);
    const std::string sideBefore = ScratchDir::ReadAll(dir / "full.bdi");
    const std::uintmax_t imageBefore = fs::file_size(image);
    events.Clear();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    ASSERT_EQ(0, RemoveFromProject("\\CERTIFICATE", "id.bdmv"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_NE("", events.LastError());
    EXPECT_EQ((std::vector<std::string>{"BurnDone", "JobDone"}), events.Names());
    ASSERT_EQ(0, DeInitialize());
    EXPECT_EQ(sideBefore, ScratchDir::ReadAll(dir / "full.bdi"));
    EXPECT_EQ(imageBefore, fs::file_size(image));
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    EXPECT_TRUE(disc.GetReplacements().empty());
    ExpectFilesReadBack(disc, first);
}

// Fills the file system of folder with a file of its own until room bytes
// are left (whole pages).
void LeaveRoom(const std::string& folder, std::uint64_t room)
{
    const std::string filler = folder + "/filler";
    std::filesystem::remove(filler);
    struct statvfs info;
    ASSERT_EQ(0, statvfs(folder.c_str(), &info));
    const std::uint64_t free = std::uint64_t{info.f_bavail} * info.f_frsize;
    ASSERT_GE(free, room);
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(4096, 'f');
    for (std::uint64_t left = (free - room) / 4096; left > 0; --left)
        out.write(block.data(), block.size());
    out.close();
    ASSERT_TRUE(out.good());
}

// A first session without room for its side file fails before it writes.
// A second session on a nearly full disk: with room for its sectors but not
// for the side file's replacement, it is refused before its first sector;
// with room for the side file but not for all its sectors it fails on the
// way. Either way the image and its side file keep the first session (read
// back exactly, with the room it had), and the session written once the disk
// has room reads back exactly.
TEST_F(BlurayBurnTest, ASecondSessionThatDoesNotFitLeavesTheFirstAsItWas)
{
    QLN_REQUIRE_TOOLS("cp");
    const qlntest::SmallDisk disk(dir.Path("disk"), 24 << 20);
    QLN_REQUIRE_SMALL_DISK(disk);
    Start(1);
    ASSERT_EQ(0, SetBurnDevice('#'));
    const fs::path first = dir.Path() / "first";
    MakeBDMV(first);
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(300000, 9));
    WriteFile(added / "sub" / "note.txt", "second session\n");
    const std::string image = disk.Path("disc.img");
    const std::string side = disk.Path("disc.bdi");
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    NewProject(first, 0x0260);
    // A first session without room for its side file: refused before its
    // first sector, naming the cause; nothing is left.
    LeaveRoom(disk.Path(""), 256 << 10);
    EXPECT_EQ("Write error: No space left on device", BurnAndWait());
    fs::remove(disk.Path("filler"));
    EXPECT_TRUE(fs::is_empty(disk.Path("")));
    BurnProject();

    // What the second session takes: the room its sectors need, measured on
    // a copy of the disc beside the small disk.
    const std::string copy = dir.Path("measure.img");
    ASSERT_TRUE(qlntest::RunToolOk({"cp", "--sparse=always", image, copy}).Ok());
    ASSERT_TRUE(qlntest::RunToolOk({"cp", side, dir.Path("measure.bdi")}).Ok());
    const std::uint64_t before = Allocated(copy);
    ASSERT_EQ(0, SetImageFilePath(copy.c_str()));
    ContinueWith(added);
    BurnProject();
    const std::uint64_t sectors = Allocated(copy) - before;
    ASSERT_GT(sectors, 0u);
    ASSERT_LT(sectors + (64 << 10), DrvLib::BDRImageDevice::kMaxSideFileBytes);

    const std::string sideBefore = ScratchDir::ReadAll(side);
    const std::uint64_t imageBefore = fs::file_size(image);
    const std::uint64_t allocatedBefore = Allocated(image);
    const auto expectFirstSessionOnly = [&] {
        EXPECT_EQ(sideBefore, ScratchDir::ReadAll(side));
        EXPECT_EQ(imageBefore, fs::file_size(image));
        // What the failed session wrote is freed: the disk has its room back.
        EXPECT_EQ(allocatedBefore, Allocated(image));
        DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
        ExpectFilesReadBack(disc, first);
        EXPECT_EQ(nullptr, FileSys::UDFLib::ParseUDFSession(&disc, 1)->FindByPath(KString("\\NEW")));
    };
    // The first is refused before its first sector, for the side file; the
    // second fails on a sector of the image.
    const struct {
        const char* name;
        std::uint64_t room;
        std::string line;
    } cases[] = {
            {"room for the sectors only", sectors,
             "The side file could not be written: " + side + " (No space left on device)"},
            {"room for the side file and half the sectors", DrvLib::BDRImageDevice::kMaxSideFileBytes + sectors / 2,
             "The image file could not be written: " + image + " (No space left on device)"},
    };
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContinueWith(added);
        LeaveRoom(disk.Path(""), c.room);
        ClearProcessLog();
        const std::string error = BurnAndWait();
        EXPECT_NE(std::string::npos, error.find(": No space left on device")) << error;
        const std::string log = SavedLog();
        EXPECT_EQ(1u, qlntest::CountOf(log, c.line)) << c.line << "\n" << log;
        fs::remove(disk.Path("filler"));
        expectFirstSessionOnly();
        EXPECT_EQ(2, std::distance(fs::directory_iterator(disk.Path("")), fs::directory_iterator()))
                << "only the image and its side file are on the disk";
    }

    ContinueWith(added);
    BurnProject();
    ASSERT_EQ(0, DeInitialize());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    ExpectFilesReadBack(disc, Expected(first, added));
}

// The side file of a continued image is replaced in its folder: a folder
// that cannot be written (immutable) refuses the next session at Prepare and
// Burn with 140, and the image is left as it was.
TEST_F(BlurayBurnTest, ASessionIntoAFolderThatCannotBeWrittenIsRefused)
{
    const std::string folder = dir.Path("locked");
    fs::create_directories(folder);
    const std::string image = folder + "/disc.img";
    BurnFirstSessionIntoTheImage(image);
    const std::string sideBefore = ScratchDir::ReadAll(folder + "/disc.bdi");
    // The image is sparse and large: its size and time stand for it.
    const auto imageBefore = std::make_pair(fs::file_size(image), fs::last_write_time(image));

    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    int flags = 0;
    if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ioctl(descriptor, FS_IOC_SETFLAGS, &flags) != 0)) {
        close(descriptor);
        GTEST_SKIP() << "no immutable folder here: " << std::strerror(errno);
    }
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(100000, 9));
    ContinueWith(added);
    EXPECT_EQ(Result::CouldNotCreateFile, Prepare());
    EXPECT_EQ(Result::CouldNotCreateFile, Burn());
    flags &= ~FS_IMMUTABLE_FL;
    EXPECT_EQ(0, ioctl(descriptor, FS_IOC_SETFLAGS, &flags));
    close(descriptor);
    EXPECT_EQ(sideBefore, ScratchDir::ReadAll(folder + "/disc.bdi"));
    EXPECT_TRUE(imageBefore == std::make_pair(fs::file_size(image), fs::last_write_time(image)));
}

// ---------------------------------------------------------------------------
// A folder walk that meets names the project holds

TEST_F(BlurayBurnTest, AFolderWalkGoesOnPastNamesTheProjectHolds)
{
    QLN_REQUIRE_TOOLS("udfclient", "diff");
    const fs::path one = dir.Path() / "one";
    const fs::path two = dir.Path() / "two";
    WriteFile(one / "0same.txt", "first\n");
    WriteFile(one / "dup", "a file\n");
    WriteFile(two / "0same.txt", "second\n");
    WriteFile(two / "A.TXT", "upper\n");
    WriteFile(two / "a.txt", "lower\n");
    WriteFile(two / "b.txt", "b\n");
    WriteFile(two / "dup" / "inner.txt", "inner\n");
    WriteFile(two / "sub" / "deep.txt", "deep\n");
    WriteFile(two / "zz.txt", "last\n");
    Start(1);
    events.RegisterInfoText();
    const std::string image = dir / "walk.iso";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    NewProject(one, 0x0250);
    // The file whose name the project holds is left out (the first entry
    // left out gives the result), and so is the folder whose name a file
    // holds; the walk goes on past both.
    EXPECT_EQ(Result::FileExists, AddFolder(two));
    EXPECT_TRUE(events.WaitForInfoText((two / "0same.txt").string()));
    // Listed behind the pair A.TXT, a.txt: their texts, if any, have come.
    EXPECT_TRUE(events.WaitForInfoText((two / "dup").string()));
    BurnProject();
    ASSERT_EQ(0, DeInitialize());  // no text comes after this

    const fs::path expected = dir.Path() / "expected";
    fs::copy(one, expected, fs::copy_options::recursive);
    for (const char* name : {"A.TXT", "a.txt", "b.txt", "sub", "zz.txt"})
        fs::copy(two / name, expected / name, fs::copy_options::recursive);
    // Names that differ only in case are both kept, or the second is left
    // out like any other name the project holds.
    if (events.InfoTextCame((two / "a.txt").string()))
        fs::remove(expected / "a.txt");
    EXPECT_FALSE(events.InfoTextCame((two / "A.TXT").string()));
    const std::string volume = udftest::UdfclientGetVolume(image, dir / "copy");
    ASSERT_FALSE(volume.empty());
    const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), volume);
    EXPECT_EQ(0, diff.status) << diff.Output();
}

// ---------------------------------------------------------------------------
// Edits of a recorded tree by a second pseudo-overwrite session

// The first session's folder: a folder of three files and a subfolder,
// another folder, a file and an empty file.
void MakeRecorded(const fs::path& root)
{
    WriteFile(root / "docs" / "b.txt", "b\n");
    WriteFile(root / "docs" / "d.txt", "d\n");
    WriteFile(root / "docs" / "f.txt", "f\n");
    WriteFile(root / "docs" / "sub" / "x.txt", "x\n");
    WriteFile(root / "other" / "o.txt", "o\n");
    WriteFile(root / "keep.txt", "keep\n");
    WriteFile(root / "empty", "");
}

struct SecondSessionTest;

struct Edit {
    const char* name;
    // The edit through the exported functions, then the same edit on a copy
    // of the first session's folder (which udfclient must read back; it
    // leaves hidden files out).
    void (*edit)(SecondSessionTest&);
    void (*mirror)(const fs::path& expected);
    // What else the written disc must show (null: nothing).
    void (*check)(SecondSessionTest&);
};

void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

struct SecondSessionTest : BlurayBurnTest, ::testing::WithParamInterface<Edit> {
    fs::path first;      // the first session's folder
    std::string folder;  // its path on the disc: placed with its local path
    std::string image;
    std::string volume;  // udfclient's name of the volume
    std::map<std::string, udftest::UdfdumpEntry> dump;

    std::string Disc(const std::string& path) const { return folder + path; }

    static int AddOne(const fs::path& source, const std::string& destination, int placement)
    {
        return AddSource(source, destination.c_str(), placement, "");
    }

    // The length udfclient shows for ".." in the listing of the folder at
    // disc path path: that of the directory its parent identifier names.
    long long ParentLength(const std::string& path)
    {
        std::string where = "/" + volume;
        for (const char c : Disc(path))
            where += c == '\\' ? '/' : c;
        const qlntest::ToolRun run = udftest::Udfclient(image, "cd \"" + where + "\"\nls\n");
        const std::size_t at = run.out.rfind("Directory listing of");
        const std::string listing = at == std::string::npos ? std::string() : run.out.substr(at);
        static const std::regex parent(R"(\S+\s+-?\d+\s+-?\d+\s+(\d+)\s+\.\.\n)");
        std::smatch m;
        if (!std::regex_search(listing, m, parent)) {
            ADD_FAILURE() << run.Output();
            return -1;
        }
        return std::stoll(m[1]);
    }

    // The file entry record of the disc's node at path, imported again.
    FileInfo Reimported(const std::string& path)
    {
        FileInfo entry;
        std::memset(&entry, 0, sizeof entry);
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
        EXPECT_EQ(0, GetFileEntry(Disc(path).c_str(), &entry)) << path;
        return entry;
    }
};

// Directories and files of a tree, its root counted.
void CountTree(const FileSys::Directory* directory, int& directories, int& files)
{
    ++directories;
    for (const FileSys::FSObject* child : *directory) {
        if (const FileSys::Directory* sub = child->AsDirectory())
            CountTree(sub, directories, files);
        else
            ++files;
    }
}

TEST_P(SecondSessionTest, IsRecordedAndReadsBack)
{
    QLN_REQUIRE_TOOLS("udfinfo", "udfclient", "udfdump", "diff");
    Start(1);
    image = dir / "disc.img";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    first = dir.Path() / "first";
    MakeRecorded(first);
    for (const auto& part : first.relative_path())
        folder += "\\" + part.string();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(0, AddFolder(first, "\\", 1));
    BurnProject();
    const fs::path expected = dir.Path() / "expected";
    fs::copy(first, expected, fs::copy_options::recursive);

    events.Clear();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    GetParam().edit(*this);
    GetParam().mirror(expected);
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    BurnProject();

    const std::string copy = udftest::UdfclientGetVolume(image, dir / "copy");
    ASSERT_FALSE(copy.empty());
    volume = fs::path(copy).filename().string();
    const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), copy + first.string());
    EXPECT_EQ(0, diff.status) << diff.Output();
    dump = udftest::UdfdumpEntries(image);
    if (GetParam().check != nullptr)
        GetParam().check(*this);

    ASSERT_EQ(0, DeInitialize());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    ExpectFilesReadBack(disc, expected, folder);
    // The integrity descriptor counts what the tree holds.
    std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(&disc, 1);
    ASSERT_NE(root, nullptr);
    int directories = 0;
    int files = 0;
    CountTree(root.get(), directories, files);
    const qlntest::ToolRun info = qlntest::RunToolOk({"udfinfo", image});
    EXPECT_NE(info.out.find("numfiles=" + std::to_string(files) + "\n"), std::string::npos) << info.Output();
    EXPECT_NE(info.out.find("numdirs=" + std::to_string(directories) + "\n"), std::string::npos) << info.Output();
}

void AddA(SecondSessionTest& t) { WriteFile(t.first / "docs" / "a.txt", "a\n"); }
void MirrorA(const fs::path& expected) { WriteFile(expected / "docs" / "a.txt", "a\n"); }

// a.txt goes in front of the folder's files: the identifiers behind it
// pass the folder's earlier length.
const Edit kEdits[] = {
        {"AddIntoARecordedFolder",
         [](SecondSessionTest& t) {
             AddA(t);
             ASSERT_EQ(0, t.AddOne(t.first / "docs" / "a.txt", t.Disc("\\docs"), 0));
         },
         MirrorA, nullptr},
        {"AddIntoARecordedFolderByItsLocalPath",
         [](SecondSessionTest& t) {
             AddA(t);
             ASSERT_EQ(0, t.AddOne(t.first / "docs" / "a.txt", "\\", 1));
         },
         MirrorA, nullptr},
        {"AddIntoARecordedFolderByItsName",
         [](SecondSessionTest& t) {
             AddA(t);
             ASSERT_EQ(0, t.AddOne(t.first / "docs" / "a.txt", t.folder, 2));
         },
         MirrorA, nullptr},
        // A node the builder finds in the tree without any mark of the
        // project's edits: the builder rewrites the folder and its entry.
        {"AddIntoARecordedFolderUnmarked",
         [](SecondSessionTest& t) {
             AddA(t);
             FileSys::FSObject* docs = NewSDK::GetQuillon()->GetProject()->GetRoot()->FindByPath(
                     KString::FromUtf8(t.Disc("\\docs").c_str()));
             ASSERT_NE(docs, nullptr);
             const KString source = KString::FromUtf8((t.first / "docs" / "a.txt").c_str());
             ASSERT_TRUE(
                     docs->AsDirectory()->AddChild(KString("a.txt"), FileSys::NewFile(source, FSTimes::Now(), 0, 2)));
         },
         MirrorA, nullptr},
        {"MoveAFolder",
         [](SecondSessionTest& t) {
             const std::string from = t.Disc("\\docs\\sub");
             const std::string to = t.Disc("\\other\\sub");
             RenameParams rename{from.c_str(), to.c_str(), {}};
             ASSERT_EQ(0, RenameDir(rename));
         },
         [](const fs::path& expected) { fs::rename(expected / "docs" / "sub", expected / "other" / "sub"); },
         [](SecondSessionTest& t) {
             // Its ".." names its new parent, whose length differs from the old one's.
             ASSERT_NE(t.dump.at("docs").informationLength, t.dump.at("other").informationLength);
             EXPECT_EQ(t.dump.at("other").informationLength, t.ParentLength("\\other\\sub"));
         }},
        {"RenameAFileAndAFolder",
         [](SecondSessionTest& t) {
             const std::string file = t.Disc("\\docs\\b.txt");
             RenameParams renameFile{file.c_str(), "a much longer name.txt", {}};
             ASSERT_EQ(0, RenameFile(renameFile));
             const std::string folder = t.Disc("\\docs\\sub");
             RenameParams renameFolder{folder.c_str(), "a subfolder", {}};
             ASSERT_EQ(0, RenameDir(renameFolder));
         },
         [](const fs::path& expected) {
             fs::rename(expected / "docs" / "b.txt", expected / "docs" / "a much longer name.txt");
             fs::rename(expected / "docs" / "sub", expected / "docs" / "a subfolder");
         },
         nullptr},
        {"RemoveAFileAndAFolder",
         [](SecondSessionTest& t) {
             const std::string docs = t.Disc("\\docs");
             RemoveFileParams removeFile{"b.txt", docs.c_str(), {}};
             ASSERT_EQ(0, RemoveFile(removeFile));
             const std::string sub = t.Disc("\\docs\\sub");
             RemoveDirParams removeFolder{sub.c_str(), {}};
             ASSERT_EQ(0, RemoveDir(removeFolder));
         },
         [](const fs::path& expected) {
             fs::remove(expected / "docs" / "b.txt");
             fs::remove_all(expected / "docs" / "sub");
         },
         nullptr},
        {"HideAFile", [](SecondSessionTest& t) { ASSERT_EQ(0, SetFileAttr(t.Disc("\\docs\\d.txt").c_str(), 2)); },
         [](const fs::path& expected) { fs::remove(expected / "docs" / "d.txt"); },
         [](SecondSessionTest& t) {
             EXPECT_EQ(1, t.dump.at("d.txt").characteristics & 1);  // hidden (ECMA-167 4/14.4.3)
             EXPECT_EQ(2u, t.Reimported("\\docs\\d.txt").attributes & 2);
         }},
        {"SetTimes",
         [](SecondSessionTest& t) {
             const FileDateTime when{101, 7, 3, 4, 5, 6};
             ASSERT_EQ(0, SetFileTimes(t.Disc("\\keep.txt").c_str(), &when, &when, &when));
         },
         [](const fs::path&) {},
         [](SecondSessionTest& t) {
             EXPECT_EQ(0u, t.dump.at("keep.txt").modification.rfind("(2001 ", 0)) << t.dump.at("keep.txt").modification;
             const FileInfo entry = t.Reimported("\\keep.txt");
             EXPECT_EQ((std::vector<int>{101, 7, 3, 4, 5, 6}), std::vector<int>(entry.modified, entry.modified + 6));
         }},
        // A new empty file, and a recorded one whose entry is written again.
        {"EmptyFiles",
         [](SecondSessionTest& t) {
             WriteFile(t.first / "docs" / "none", "");
             ASSERT_EQ(0, t.AddOne(t.first / "docs" / "none", t.Disc("\\docs"), 0));
             const FileDateTime when{101, 7, 3, 4, 5, 6};
             ASSERT_EQ(0, SetFileTimes(t.Disc("\\empty").c_str(), &when, &when, &when));
         },
         [](const fs::path& expected) { WriteFile(expected / "docs" / "none", ""); },
         [](SecondSessionTest& t) {
             // One long allocation descriptor of length 0 in each entry.
             EXPECT_EQ(0u, t.dump.at("empty").modification.rfind("(2001 ", 0));
             for (const char* name : {"empty", "none"}) {
                 EXPECT_EQ(0, t.dump.at(name).informationLength) << name;
                 EXPECT_EQ(16, t.dump.at(name).allocationBytes) << name;
             }
         }},
};

INSTANTIATE_TEST_SUITE_P(Edits, SecondSessionTest, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

// The largest extent a UDF allocation descriptor holds: 2^30 bytes less one
// sector.
constexpr std::uint64_t kMaximalExtent = FileSys::UDFLib::ExtentList::kMaxExtentBytes;

// A sparse file of size bytes: holes, with marks of its own at its start,
// around every boundary of a maximal extent and at its end.
void MakeSparseFile(const fs::path& path, std::uint64_t size, unsigned seed)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint64_t> marks{0, size > 4096 ? size - 4096 : 0};
    for (std::uint64_t boundary = kMaximalExtent; boundary < size; boundary += kMaximalExtent)
        marks.push_back(boundary - 2048);
    for (const std::uint64_t at : marks) {
        const std::string mark =
                qlntest::PatternBytes(static_cast<std::size_t>(std::min<std::uint64_t>(4096, size - at)),
                                      seed + static_cast<unsigned>(at % 251));
        out.seekp(static_cast<std::streamoff>(at));
        out.write(mark.data(), static_cast<std::streamsize>(mark.size()));
    }
    ASSERT_TRUE(out.good()) << path;
}

// The layout of the current Blu-ray project gave the file at path size bytes
// as maximal extents one after the other and the rest in a last one (none
// empty), and the burn writes each at its address.
void ExpectMaximalExtents(const char* path, std::uint64_t size)
{
    auto* project = dynamic_cast<Projects::BlurayProject*>(NewSDK::GetQuillon()->GetProject());
    ASSERT_NE(nullptr, project);
    FileSys::FSObject* node = project->GetRoot()->FindByPath(KString(path));
    ASSERT_NE(nullptr, node) << path;
    const FileSys::UDFLib::UDFBuildAttribs* built = FileSys::UDFLib::GetBuildAttribs(node);
    ASSERT_NE(nullptr, built);
    const std::vector<FileSys::UDFLib::Extent>& extents = built->extents.Extents();
    ASSERT_EQ((size + kMaximalExtent - 1) / kMaximalExtent, extents.size());
    std::map<std::uint32_t, std::uint32_t> items;  // sectors by address
    for (const auto& part : project->GetPOWImage().GetParts())
        if (dynamic_cast<const FileSysImage2::ItemPart*>(part.get()) != nullptr)
            items[part->GetStart()] = part->SectorCount();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const FileSys::UDFLib::Extent& e = extents[i];
        EXPECT_EQ(i + 1 < extents.size() ? kMaximalExtent : size - total, e.length) << i;
        if (i > 0) {
            EXPECT_EQ(extents[i - 1].location + kMaximalExtent / 2048, e.location) << i;
        }
        const std::uint32_t lba = node->AsFile()->GetLocation() + (e.location - extents.front().location);
        EXPECT_EQ((e.length + 2047) / 2048, items[lba]) << i;
        total += e.length;
    }
}

// The BD-R image's tree copied by ImportFile through ">", compared with
// expected by diff -r.
void ExpectImportedThroughTheImageFileDrive(apitest::HostRig& rig, const fs::path& expected)
{
    ASSERT_EQ(0, SetReadDevice('>'));
    int session = 0;
    ASSERT_EQ(0, OpenDiskSession(-2, 1, &session, 0));
    const std::string imported = rig.dir.MakeDir("imported");
    rig.events.Clear();
    ASSERT_EQ(0, ImportFile(session, "\\", imported.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ(0, CloseDiskSession(session));
    const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), imported);
    EXPECT_EQ(0, diff.status) << diff.Output();
    fs::remove_all(imported);
}

// Files at every boundary of a maximal extent and past 4 GiB lay out as a
// first session on a blank BD-R and in a second one, where one replaces a
// recorded file.
TEST_F(BlurayBurnTest, FilesOfEverySizeLayOutInMaximalExtents)
{
    const std::string image = dir / "disc.img";
    BurnFirstSessionIntoTheImage(image);
    const std::string blank = dir / "blank.img";
    for (const std::uint64_t size : {kMaximalExtent - 1, kMaximalExtent, kMaximalExtent + 1, 2 * kMaximalExtent,
                                     2 * kMaximalExtent + 1, std::uint64_t{1} << 31, (std::uint64_t{1} << 32) + 1}) {
        SCOPED_TRACE(size);
        const fs::path source = dir.Path() / std::to_string(size) / "00001.m2ts";
        MakeSparseFile(source, size, 1);
        ASSERT_EQ(0, SetImageFilePath(blank.c_str()));
        NewProject(source.parent_path(), 0x0260);
        ASSERT_EQ(0, Prepare());
        ExpectMaximalExtents("\\00001.m2ts", size);

        ASSERT_EQ(0, SetImageFilePath(image.c_str()));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
        ASSERT_EQ(0, RemoveFromProject("\\BDMV\\STREAM", "00001.m2ts"));
        ASSERT_EQ(0, AddSource(source.string(), "\\BDMV\\STREAM"));
        ASSERT_EQ(0, Prepare());
        ExpectMaximalExtents("\\BDMV\\STREAM\\00001.m2ts", size);
        fs::remove(source);
    }
    EXPECT_FALSE(fs::exists(blank));
}

// A file of exactly one maximal extent (the smallest that was refused)
// burned on a blank BD-R; a second session continues the disc and replaces
// a small file by a larger one; udfclient and ">" read the volume back
// exactly. (Every other size is laid out by the test above: burning and
// reading back several GiB would take too long here.)
TEST_F(BlurayBurnTest, AFileOfAMaximalExtentIsBurnedAndContinued)
{
    QLN_REQUIRE_TOOLS("udfclient", "diff");
    Start(1);
    const std::string image = dir / "movie.img";
    ASSERT_EQ(0, SetBurnDevice('#'));
    ASSERT_EQ(0, SetImageFilePath(image.c_str()));
    const fs::path first = dir.Path() / "first";
    MakeSparseFile(first / "BDMV" / "STREAM" / "00001.m2ts", kMaximalExtent, 1);
    WriteFile(first / "BDMV" / "index.bdmv", qlntest::PatternBytes(300, 2));
    NewProject(first, 0x0260);
    BurnProject();
    ExpectAnHonestLog();

    const fs::path larger = dir.Path() / "larger" / "index.bdmv";
    WriteFile(larger, qlntest::PatternBytes(3 * 2048 + 1, 3));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
    ASSERT_EQ(0, RemoveFromProject("\\BDMV", "index.bdmv"));
    ASSERT_EQ(0, AddSource(larger.string(), "\\BDMV"));
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    BurnProject();
    ExpectAnHonestLog();
    fs::copy_file(larger, first / "BDMV" / "index.bdmv", fs::copy_options::overwrite_existing);
    const std::string volume = udftest::UdfclientGetVolume(image, dir / "udfclient");
    ASSERT_FALSE(volume.empty());
    const qlntest::ToolRun diff = qlntest::DiffTrees(first.string(), volume);
    EXPECT_EQ(0, diff.status) << diff.Output();
    fs::remove_all(volume);
    ExpectImportedThroughTheImageFileDrive(*this, first);
}

// A host sizes a Blu-ray session by GetMediumInformation on the image
// recorder's BD-R (a BD-R in a recorder tells its room alike, see the
// emulated one's sessions above): a blank one is free from address 0 to its
// capacity; after a session, the next writable address is
// where the next session's data go (behind every file of the volume, as
// libudfread finds them) and the free space is what the open tracks have
// left (all up to the cluster of the closing anchor at the end). Every burn
// continues the disc's one session. A project larger than the free space is
// refused at Prepare with 145, the log naming the session's sectors and the
// medium's free ones; one that fits is laid out.
TEST_F(BlurayBurnTest, AHostSizesASessionByTheMediumInformation)
{
    QLN_REQUIRE_TOOLS("udfinfo");
    constexpr double kCapacity = 3200000.0 * 2048;
    const std::string image = dir / "disc.img";
    Start(1);
    UseImageRecorder(image);
    ASSERT_EQ(0, SetReadDevice('>'));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
    ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
    for (const int device : {-1, -2}) {
        const MediumInformation blank = MediumOf(device);
        EXPECT_EQ(0, blank.discStatus);
        EXPECT_EQ(kCapacity, blank.capacity);
        EXPECT_EQ(0.0, blank.nextWritableAddress);
        EXPECT_EQ(kCapacity, blank.freeSpace);
    }
    // Larger than the blank medium: refused with both counts.
    const fs::path huge = dir.Path() / "huge";
    fs::create_directories(huge);
    std::ofstream(huge / "00001.m2ts").close();
    fs::resize_file(huge / "00001.m2ts", static_cast<std::uint64_t>(kCapacity) + (1 << 20));
    ASSERT_EQ(0, AddFolder(huge));
    ClearProcessLog();
    EXPECT_EQ(Result::TooMuchDataForMode, Prepare());
    std::pair<std::uint64_t, std::uint64_t> counts = TooMuchDataCounts(SavedLog());
    EXPECT_EQ(3200000u, counts.second);
    EXPECT_GT(counts.first, 3200000u + 512);

    const fs::path first = dir.Path() / "first";
    MakeBDMV(first);
    NewProject(first, 0x0260);
    BurnProject();
    const MediumInformation once = ExpectRoomBehind(-2, SectorsOf(udftest::UdfreadFiles(image)));
    EXPECT_EQ(kCapacity, once.capacity);
    const qlntest::ToolRun info = qlntest::RunToolOk({"udfinfo", image});
    EXPECT_NE(std::string::npos, info.out.find("\nblocks=3200000\n")) << info.Output();

    // A second session: its data behind the first one's next writable
    // address, the disc's free space less by them at least.
    const fs::path added = dir.Path() / "added";
    WriteFile(added / "more.bin", qlntest::PatternBytes(5 << 20, 9));
    ContinueWith(added);
    double size = 0;
    ASSERT_EQ(0, GetImageSize(&size));
    EXPECT_LT(size, once.freeSpace);
    BurnProject();
    const auto files = udftest::UdfreadFiles(image);
    const MediumInformation twice = ExpectRoomBehind(-2, SectorsOf(files));
    EXPECT_EQ(kCapacity, twice.capacity);
    EXPECT_LE(twice.freeSpace, once.freeSpace - (5 << 20));
    EXPECT_GE(files.at("/NEW/more.bin").lba * 2048.0, once.nextWritableAddress);
    // One session, which holds the whole medium and reads as the last burn
    // left it.
    EXPECT_EQ(1, twice.firstSession);
    EXPECT_EQ(1, twice.lastSession);
    SessionInformation session;
    ASSERT_EQ(0, GetSessionInformation(-2, 1, &session));
    EXPECT_EQ(3200000, session.size);
    EXPECT_EQ(1, session.isLastSession);
    int handle = 0;
    ASSERT_EQ(0, OpenDiskSession(-2, 1, &handle, 0));
    int folder = 0;
    EXPECT_EQ(0, OpenDirectory(handle, "\\NEW", &folder));
    EXPECT_EQ(0, CloseDirectory(folder));
    EXPECT_EQ(0, CloseDiskSession(handle));
    EXPECT_EQ(Result::GeneralError, GetSessionInformation(-2, 2, &session));
    EXPECT_EQ(Result::InvalidSessionNumber, OpenDiskSession(-2, 2, &handle, 0));

    // A third session larger than the free space, and one that fits it.
    const auto third = [&](std::uint64_t bytes) {
        fs::resize_file(huge / "00001.m2ts", bytes);
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
        EXPECT_EQ(0, AddFolder(huge));
        ClearProcessLog();
        return Prepare();
    };
    EXPECT_EQ(Result::TooMuchDataForMode, third(static_cast<std::uint64_t>(twice.freeSpace) + (1 << 20)));
    counts = TooMuchDataCounts(SavedLog());
    EXPECT_EQ(static_cast<std::uint64_t>(twice.freeSpace / 2048), counts.second);
    EXPECT_GT(counts.first, counts.second + 512);
    EXPECT_EQ(0, third(static_cast<std::uint64_t>(twice.freeSpace) - (64 << 20)));
    ASSERT_EQ(0, GetImageSize(&size));
    EXPECT_LT(size, twice.freeSpace);
}

// What a BD-R session takes of the free space GetMediumInformation reports
// is its new data: its files' data and its file system's new structures
// (on a blank disc also its fixed ones and the closing anchor's cluster).
// A session too large is refused with counts that differ by what must go:
// a file k sectors larger than the largest that fits gives "(M + k sectors,
// M free)". So a host that takes N - M sectors off a refused file gets the
// largest that fits, one sector more is refused with N = M + 1. On a blank
// BD-R and after a session, where the session writes sectors again too:
// GetImageSize counts them as well, and is above the free space then.
TEST_F(BlurayBurnTest, ASessionTooLargeIsRefusedWithTheSectorsThatMustGo)
{
    const std::string image = dir / "disc.img";
    Start(1);
    UseImageRecorder(image);
    const fs::path huge = dir.Path() / "huge";
    fs::create_directories(huge);
    std::ofstream(huge / "00001.m2ts").close();
    // A project of a file of sectors on the disc (blank: a new one, else
    // continuing it): its Prepare, and the counts of a refusal.
    const auto prepare = [&](std::uint64_t sectors, std::pair<std::uint64_t, std::uint64_t>* counts) {
        fs::resize_file(huge / "00001.m2ts", sectors * 2048);  // sparse
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, fs::exists(image) ? 0 : -1));
        EXPECT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
        EXPECT_EQ(0, AddFolder(huge));
        ClearProcessLog();
        const int code = Prepare();
        *counts = TooMuchDataCounts(SavedLog());
        return code;
    };
    for (const bool blank : {true, false}) {
        SCOPED_TRACE(blank ? "blank" : "after a session");
        if (!blank) {
            const fs::path first = dir.Path() / "first";
            MakeBDMV(first);
            NewProject(first, 0x0260);
            BurnProject();
        }
        std::pair<std::uint64_t, std::uint64_t> counts;
        ASSERT_EQ(Result::TooMuchDataForMode, prepare(1 << 24, &counts));  // a blank disc for this project
        const std::uint64_t free = static_cast<std::uint64_t>(MediumOf(-1).freeSpace / 2048);
        ASSERT_GT(free, 3000000u);
        std::uint64_t largest = 0;
        for (const std::uint64_t over :
             {std::uint64_t{1}, std::uint64_t{31}, std::uint64_t{32}, std::uint64_t{33}, std::uint64_t{5000}}) {
            SCOPED_TRACE(over);
            ASSERT_EQ(Result::TooMuchDataForMode, prepare(free + over, &counts));
            EXPECT_EQ(free, counts.second);
            ASSERT_GT(counts.first, free);
            // Taken off, what must go leaves the largest session that fits.
            largest = free + over - (counts.first - counts.second);
            EXPECT_EQ(0, prepare(largest, &counts));
            EXPECT_EQ(Result::TooMuchDataForMode, prepare(largest + 1, &counts));
            EXPECT_EQ(std::make_pair(free + 1, free), counts);
        }
        // The largest session fills the free space with its new data; what
        // it writes again GetImageSize counts as well.
        ASSERT_EQ(0, prepare(largest, &counts));
        double size = 0;
        ASSERT_EQ(0, GetImageSize(&size));
        if (blank) {
            EXPECT_EQ(static_cast<double>(free) * 2048, size);
        } else {
            EXPECT_GT(size, static_cast<double>(free) * 2048);
        }
    }
}

// A file an earlier session recorded stays on the write-once medium: taken
// out of the project, it frees no room. A session too large is refused with
// the same counts whether or not the recorded file is taken out, the largest
// that fits is the same, and a session that only takes it out leaves no more
// free space than it found. The file recorded is of 8 MiB (4,096 sectors),
// which the counts would show if it were freed. On the image recorder's BD-R
// image and on a BD-R in a recorder.
TEST_F(BlurayBurnTest, ARecordedFileTakenOutFreesNoRoom)
{
    const fs::path first = dir.Path() / "first";
    MakeBDMV(first);
    WriteFile(first / "BDMV" / "STREAM" / "00003.m2ts", qlntest::PatternBytes(8 << 20, 11));
    const fs::path huge = dir.Path() / "huge";
    fs::create_directories(huge);
    std::ofstream(huge / "more.bin").close();
    // The next session, with a file of sectors added and the recorded file
    // taken out or kept: Prepare's answer and the counts of a refusal.
    const auto prepare = [&](bool takeOut, std::uint64_t sectors, std::pair<std::uint64_t, std::uint64_t>* counts) {
        fs::resize_file(huge / "more.bin", sectors * 2048);  // sparse
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
        if (takeOut) {
            EXPECT_EQ(0, RemoveFromProject("\\BDMV\\STREAM", "00003.m2ts"));
        }
        EXPECT_EQ(0, AddFolder(huge));
        ClearProcessLog();
        const int code = Prepare();
        *counts = TooMuchDataCounts(SavedLog());
        return code;
    };
    const std::string image = dir / "disc.img";
    for (const int device : {-1, 0}) {
        SCOPED_TRACE(device == -1 ? "the image recorder" : "a recorder");
        if (device == -1) {
            Start(1);
            UseImageRecorder(image);
        } else {
            End();
            drive->InsertMedium(Testing::MediumKind::BdR);
            Start();
        }
        NewProject(first, 0x0260);
        BurnProject();
        const MediumInformation before = MediumOf(device);
        const auto free = static_cast<std::uint64_t>(before.freeSpace / 2048);
        std::pair<std::uint64_t, std::uint64_t> kept;
        std::pair<std::uint64_t, std::uint64_t> takenOut;
        for (const std::uint64_t over : {std::uint64_t{1}, std::uint64_t{5000}}) {
            SCOPED_TRACE(over);
            ASSERT_EQ(Result::TooMuchDataForMode, prepare(false, free + over, &kept));
            ASSERT_EQ(Result::TooMuchDataForMode, prepare(true, free + over, &takenOut));
            EXPECT_EQ(free, kept.second);
            EXPECT_EQ(kept, takenOut);
        }
        // The largest file that fits with the recorded file kept fits with
        // it taken out, and one sector more does not.
        std::uint64_t fits = free - 4096;
        std::uint64_t over = free + 1;
        ASSERT_EQ(0, prepare(false, fits, &kept));
        while (over - fits > 1) {
            const std::uint64_t middle = fits + (over - fits) / 2;
            (prepare(false, middle, &kept) == 0 ? fits : over) = middle;
        }
        EXPECT_EQ(0, prepare(true, fits, &takenOut));
        EXPECT_EQ(Result::TooMuchDataForMode, prepare(true, fits + 1, &takenOut));

        // A session that only takes the file out.
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
        ASSERT_EQ(0, RemoveFromProject("\\BDMV\\STREAM", "00003.m2ts"));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
        BurnProject();
        EXPECT_LE(MediumOf(device).freeSpace, before.freeSpace);
    }
    const auto files = udftest::UdfreadFiles(image);
    EXPECT_EQ(0u, files.count("/BDMV/STREAM/00003.m2ts"));
    EXPECT_EQ(1u, files.count("/BDMV/STREAM/00001.m2ts"));
}

// A session that fills the free space of a BD-R image replaces the clusters
// it writes again in the spare area, behind the capacity, and the state's
// mark follows them there: the image is longer than the capacity (by the
// empty cluster in front of the spare area, the spare clusters taken and the
// mark's sector) and no longer than the medium with its spare area. Its
// files read back through the replacements. (The data track is left little
// room first, so that filling it takes a few clusters.)
TEST_F(BlurayBurnTest, ASessionFillingTheFreeSpaceWritesItsReplacementsBehindTheCapacity)
{
    const std::string image = dir / "disc.img";
    const fs::path first = BurnFirstSessionIntoTheImage(image);
    LeaveDataTrackRoom(image, dir / "disc.bdi", 8);
    ASSERT_EQ(0, SetReadDevice('>'));
    const MediumInformation before = MediumOf(-2);
    ASSERT_EQ(8 * 65536.0, before.freeSpace);
    // The largest file the free space takes.
    const fs::path added = dir.Path() / "added";
    const auto prepare = [&](std::uint64_t bytes) {
        WriteFile(added / "fill.bin", qlntest::PatternBytes(bytes, 5));
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, 0));
        EXPECT_EQ(0, AddFolder(added, "\\BDMV"));
        EXPECT_EQ(0, SetOptions(DataOptions(true)));
        ClearProcessLog();
        return Prepare();
    };
    ASSERT_EQ(Result::TooMuchDataForMode, prepare(8 * 65536));
    const auto [sectors, free] = TooMuchDataCounts(SavedLog());
    ASSERT_EQ(8u * 32, free);
    ASSERT_EQ(0, prepare((8 * 32 - (sectors - free)) * 2048));
    double size = 0;
    ASSERT_EQ(0, GetImageSize(&size));
    EXPECT_GT(size, before.freeSpace);
    events.Clear();
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    ASSERT_EQ("", events.LastError());

    EXPECT_EQ(0.0, MediumOf(-2).freeSpace);
    constexpr std::uintmax_t kCapacity = 3200000ull * 2048;
    constexpr std::uintmax_t kWithSpareArea = 3203232ull * 2048;
    const std::uintmax_t length = fs::file_size(image);
    EXPECT_GT(length, kCapacity + 65536);  // a spare cluster taken
    EXPECT_LE(length, kWithSpareArea);
    EXPECT_EQ(2048u, length % 65536);  // the mark's sector behind them
    ASSERT_EQ(0, DeInitialize());
    DrvLib::BDRImageDevice disc(KString::FromUtf8(image.c_str()));
    ASSERT_FALSE(disc.GetReplacements().empty());
    for (const DrvLib::BDRImageDevice::Replacement& r : disc.GetReplacements())
        EXPECT_GE(r.replacement, DrvLib::BDRImageDevice::kSpareStart) << r.overwritten;
    fs::path expected = dir.Path() / "expected";
    fs::copy(first, expected, fs::copy_options::recursive);
    fs::copy(added / "fill.bin", expected / "BDMV" / "fill.bin");
    ExpectFilesReadBack(disc, expected);
}

}  // namespace
