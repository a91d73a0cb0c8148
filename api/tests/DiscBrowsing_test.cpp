// Browsing the file systems of discs through the exported functions: images
// made by xorriso, genisoimage and mkudffs (files put by udfclient), read
// through the image-file drive ">" and as discs in an emulated recorder, are
// listed as isoinfo, xorriso and udfclient list them; their volume and boot
// records equal what isoinfo -d, xorriso -report_el_torito and udfinfo
// report; where a file's data lie equals xorriso's report and the sectors
// there hold the file. Also the handles' rules: sharing, counting, closing,
// unknown handles and the project's own tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/tests/DiscExportSupport.h"
#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/UDFPeerReaders.h"

using namespace disctest;

namespace {

struct DiscBrowsingTest : ::testing::Test {
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("xorriso", "genisoimage", "isoinfo");
        source = scratch.Path("src");
        MakeSourceTree(source);
        WriteFile(scratch.Path("boot/boot.img"), qlntest::PatternBytes(4 * 512, 9));
    }
    ScratchDir scratch;
    std::string source;
};

// An ISO image with Rock Ridge, Joliet and a no-emulation El Torito boot
// image, made by an outside writer.
std::string MakePeerImage(const ScratchDir& scratch, const std::string& source, const std::string& writer)
{
    const std::string image = scratch.Path(writer + ".iso");
    const std::string tree = scratch.Path(writer + "_tree");
    std::filesystem::copy(source, tree, std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(scratch.Path("boot/boot.img"), tree + "/boot.img");
    std::vector<std::string> argv = writer == "xorriso" ? std::vector<std::string>{"xorriso", "-as", "mkisofs"}
                                                        : std::vector<std::string>{"genisoimage"};
    const std::vector<std::string> options = qlntest::Words(
            "-R -J -V PEER_VOLUME -publisher QUILLON_TEST -b boot.img -no-emul-boot -boot-load-size 4 -o");
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {image, tree});
    RunToolOk(argv);
    return image;
}

// Opens session 1 of the read recorder's disc with the file-system mask.
int OpenFirstSession(int mask)
{
    int handle = -7;
    EXPECT_EQ(0, OpenDiskSession(-2, 1, &handle, mask));
    EXPECT_GT(handle, 0) << "mask " << mask;
    return handle;
}

// The peer image's listings, volume and boot records equal the peers'.
void ExpectPeerView(const std::string& image)
{
    // Plain ISO 9660, Joliet and Rock Ridge names equal isoinfo's.
    const struct {
        int mask;
        const char* reading;
    } readings[] = {{0x01, ""}, {0x02, "-J"}, {0x10, "-R"}, {0x00, "-R"}};
    for (const auto& r : readings) {
        SCOPED_TRACE(r.mask);
        const int session = OpenFirstSession(r.mask);
        EXPECT_EQ(Names(ListSession(session)), IsoinfoNames(image, r.reading));
        EXPECT_EQ(0, CloseDiskSession(session));
    }

    // Rock Ridge: every file where xorriso reports it, with its size; the
    // allocation record says the same.
    const int session = OpenFirstSession(0x10);
    const Listing listing = ListSession(session);
    const auto extents = XorrisoExtents(image);
    ASSERT_FALSE(extents.empty());
    for (const auto& [path, extent] : extents) {
        SCOPED_TRACE(path);
        ASSERT_EQ(listing.count(path), 1u);
        EXPECT_EQ(listing.at(path).size, extent.second);
        if (extent.second != 0) {
            EXPECT_EQ(listing.at(path).location, extent.first);
        }
        std::string discPath = path;
        for (char& c : discPath)
            c = c == '/' ? '\\' : c;
        std::uint8_t record[3 + 8] = {};
        int length = sizeof record;
        ASSERT_EQ(0, GetFileAllocationTable(session, discPath.c_str(), reinterpret_cast<FileAllocationHeader*>(record),
                                            &length));
        EXPECT_EQ(length, 11);
        EXPECT_EQ(record[0] | record[1], 0);
        EXPECT_EQ(record[2], 1);
        std::uint32_t first = 0, bytes = 0;
        std::memcpy(&first, record + 3, 4);
        std::memcpy(&bytes, record + 7, 4);
        EXPECT_EQ(bytes, extent.second);
        if (extent.second != 0) {
            EXPECT_EQ(first, extent.first);
        }
    }

    // The volume record equals isoinfo -d.
    const auto descriptor = IsoinfoDescriptor(image);
    ISOVolumeInformation volume;
    ASSERT_EQ(0, GetISOVolumeInformation(session, &volume));
    EXPECT_EQ(std::string(volume.volumeIdentifier), descriptor.at("Volume id"));
    EXPECT_EQ(std::to_string(volume.volumeSpaceSize), descriptor.at("Volume size is"));
    EXPECT_EQ(std::string(volume.info.publisherId), descriptor.at("Publisher id"));
    EXPECT_EQ(volume.descriptorSector, 16);
    BootVolumeInformation none;
    EXPECT_EQ(Result::NotAllowed, GetBootVolumeInformation(session, &none));
    UDFVolumeInformation noUdf;
    EXPECT_EQ(Result::NotAllowed, GetUDFVolumeInformation(session, &noUdf));
    EXPECT_EQ(0, CloseDiskSession(session));

    // The boot record equals xorriso -report_el_torito and isoinfo -d.
    const std::string report = RunToolOk({"xorriso", "-indev", image, "-report_el_torito", "plain"}).out;
    std::smatch catalog, entry;
    ASSERT_TRUE(std::regex_search(report, catalog, std::regex(R"(El Torito catalog\s*:\s*(\d+))"))) << report;
    ASSERT_TRUE(std::regex_search(
            report, entry,
            std::regex(R"(El Torito boot img\s*:\s*1\s+BIOS\s+(\w)\s+none\s+0x([0-9a-f]+)\s+\S+\s+(\d+)\s+(\d+))")))
            << report;
    const int boot = OpenFirstSession(0x08);
    BootVolumeInformation bootRecord;
    ASSERT_EQ(0, GetBootVolumeInformation(boot, &bootRecord));
    EXPECT_EQ(bootRecord.bootable, entry[1] == "y" ? 1 : 0);
    EXPECT_EQ(bootRecord.loadSegment, std::stoi(entry[2], nullptr, 16));
    EXPECT_EQ(bootRecord.platformId, 0);  // BIOS
    EXPECT_EQ(bootRecord.mediaType, 0);   // no emulation
    EXPECT_EQ(bootRecord.sectorCount, std::stoi(entry[3]));
    const std::string eltorito = RunToolOk({"isoinfo", "-d", "-i", image}).out;
    std::smatch id, nsect;
    ASSERT_TRUE(std::regex_search(eltorito, id, std::regex(R"(ID '([^']*)')"))) << eltorito;
    ASSERT_TRUE(std::regex_search(eltorito, nsect, std::regex(R"(Nsect (\d+))"))) << eltorito;
    EXPECT_EQ(std::string(bootRecord.identifier, strnlen(bootRecord.identifier, sizeof bootRecord.identifier)), id[1]);
    EXPECT_EQ(bootRecord.sectorCount, std::stoi(nsect[1]));
    EXPECT_EQ(eltorito.find("Bootid 88") != std::string::npos, bootRecord.bootable == 1);
    const Listing bootFiles = ListSession(boot);
    ASSERT_EQ(bootFiles.count("/BootCatalog.cat"), 1u);
    ASSERT_EQ(bootFiles.count("/BootImage.img"), 1u);
    EXPECT_EQ(bootFiles.at("/BootCatalog.cat").location, static_cast<std::uint32_t>(std::stoul(catalog[1])));
    EXPECT_EQ(bootFiles.at("/BootImage.img").location, static_cast<std::uint32_t>(std::stoul(entry[4])));
    EXPECT_EQ(bootFiles.at("/BootImage.img").size, 4u * 512u);
    EXPECT_EQ(0, CloseDiskSession(boot));
}

TEST_F(DiscBrowsingTest, PeerImagesAreListedAsThePeersListThem)
{
    for (const char* writer : {"xorriso", "genisoimage"}) {
        SCOPED_TRACE(writer);
        const std::string image = MakePeerImage(scratch, source, writer);
        {
            SCOPED_TRACE("image-file drive");
            apitest::HostRig rig(Testing::QuickDrive());
            rig.Start();
            rig.ReadImageFile(image);
            ExpectPeerView(image);
        }
        {
            SCOPED_TRACE("emulated recorder");
            apitest::HostRig rig(Testing::QuickDrive());
            rig.Start();
            rig.InsertImage(image, Testing::MediumKind::DvdRom);
            ExpectPeerView(image);
        }
    }
}

}  // namespace

namespace {

using udftest::Udfclient;
using udftest::UdfclientVolume;

// The paths below folder as a listing of names.
std::string LocalNames(const std::string& folder)
{
    std::map<std::string, bool> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        paths["/" + std::filesystem::relative(e.path(), folder).string()] = e.is_directory();
    std::string names;
    for (const auto& [path, directory] : paths)
        names += path + (directory ? "/" : "") + "\n";
    return names;
}

TEST_F(DiscBrowsingTest, AnMkudffsVolumeIsListedAsUdfclientAndUdfinfoReadIt)
{
    QLN_REQUIRE_TOOLS("mkudffs", "udfclient", "udfinfo");
    // An empty volume from mkudffs, filled by udfclient.
    const std::string image = scratch.Path("udf.iso");
    ASSERT_TRUE(
            RunToolOk({"mkudffs", "-b", "2048", "--label=UdfPeer", "--media-type=hd", "--udfrev=2.01", image, "20000"})
                    .Ok());
    qlntest::ToolRun run =
            Udfclient(image,
                      "lcd " + source + "\ncd \"" + UdfclientVolume(image) +
                              "\"\nput readme.txt\nput one.bin\nmkdir docs\ncd docs\nput past.bin\nmkdir deep\n"
                              "cd deep\nlcd docs/deep\nput big.bin\nput note.txt\n",
                      true);
    ASSERT_TRUE(run.Ok()) << run.Output();
    const std::string extracted = scratch.MakeDir("udfclient");
    run = Udfclient(image, "lcd " + extracted + "\nmget \"" + UdfclientVolume(image) + "\"\n");
    ASSERT_TRUE(run.Ok()) << run.Output();
    const std::string volumeFolder = extracted + "/" + UdfclientVolume(image);

    for (bool emulated : {false, true}) {
        SCOPED_TRACE(emulated ? "emulated recorder" : "image-file drive");
        apitest::HostRig rig(Testing::QuickDrive());
        rig.Start();
        if (emulated)
            rig.InsertImage(image, Testing::MediumKind::DvdPlusRw);
        else
            rig.ReadImageFile(image);
        const int session = OpenFirstSession(0x04);
        const Listing listing = ListSession(session);
        EXPECT_EQ(Names(listing), LocalNames(volumeFolder));
        EXPECT_EQ(listing.at("/docs/deep/big.bin").size, 150000u);

        // The extents of a file of several sectors hold its bytes.
        std::vector<std::uint8_t> record(3 + 8 * 4);
        int length = 10;
        ASSERT_EQ(Result::BufferTooSmall, GetFileAllocationTable(session, "\\docs\\deep\\big.bin", nullptr, &length));
        ASSERT_GE(length, 11);
        ASSERT_LE(static_cast<std::size_t>(length), record.size());
        ASSERT_EQ(0, GetFileAllocationTable(session, "\\docs\\deep\\big.bin",
                                            reinterpret_cast<FileAllocationHeader*>(record.data()), &length));
        std::string data;
        for (int k = 0; k < record[2]; ++k) {
            std::uint32_t first = 0, bytes = 0;
            std::memcpy(&first, record.data() + 3 + 8 * k, 4);
            std::memcpy(&bytes, record.data() + 7 + 8 * k, 4);
            const int sectors = static_cast<int>((bytes + 2047) / 2048);
            std::vector<char> sectorData(static_cast<std::size_t>(sectors) * 2048);
            ASSERT_EQ(0, ReadSectors(-2, static_cast<int>(first), sectors, 0, sectorData.data(),
                                     static_cast<int>(sectorData.size())));
            data.append(sectorData.data(), bytes);
        }
        EXPECT_EQ(data, ScratchDir::ReadAll(source + "/docs/deep/big.bin"));

        // The volume record equals udfinfo's report.
        auto udfinfo = Udfinfo(image);
        UDFVolumeInformation volume;
        ASSERT_EQ(0, GetUDFVolumeInformation(session, &volume));
        EXPECT_EQ(std::string(volume.logicalVolumeIdentifier), udfinfo["lvid"]);
        EXPECT_EQ(std::to_string(volume.fileCount), udfinfo["numfiles"]);
        EXPECT_EQ(std::to_string(volume.directoryCount), udfinfo["numdirs"]);
        EXPECT_EQ(volume.revision, 0x0201);
        EXPECT_EQ(udfinfo["udfrev"], "2.01");
        EXPECT_EQ(std::to_string(volume.mainSequenceSector), udfinfo["start MVDS"]);
        EXPECT_EQ(std::to_string(volume.reserveSequenceSector), udfinfo["start RVDS"]);
        EXPECT_EQ(std::to_string(volume.partitionStart), udfinfo["start PSPACE"]);
        EXPECT_EQ(volume.partitionKind, 0);
        ISOVolumeInformation noIso;
        EXPECT_EQ(Result::NotAllowed, GetISOVolumeInformation(session, &noIso));
        EXPECT_EQ(0, CloseDiskSession(session));
    }
}

// The names under which the image-file drive reads a UDF image of 2048-byte
// sectors: ".iso", ".img", ".bin" and ".dmg" (in any case); ".b5i" only when
// the image also holds an ISO 9660 volume (a bridge); any other name answers
// 15 (InvalidFileFormat).
TEST_F(DiscBrowsingTest, AUdfImageIsReadUnderTheNamesOfPlainImages)
{
    QLN_REQUIRE_TOOLS("mkudffs");
    const std::string udf = scratch.Path("udf-volume");
    const std::string bridge = scratch.Path("bridge-volume");
    ASSERT_TRUE(RunToolOk({"mkudffs", "-b", "2048", "--label=UdfNames", "--media-type=hd", udf, "4000"}).Ok());
    ASSERT_TRUE(RunToolOk({"genisoimage", "-udf", "-V", "UdfBridge", "-o", bridge, source}).Ok());
    const struct {
        const char* name;
        bool bridge;  // the image holds ISO 9660 beside UDF
        bool read;
    } names[] = {
            {"a.iso", false, true},  {"a.img", false, true},  {"a.bin", false, true},  {"a.dmg", false, true},
            {"a.ISO", false, true},  {"b.b5i", true, true},   {"a.b5i", false, false}, {"a.udf", false, false},
            {"a.nrg", false, false}, {"a.mdf", false, false}, {"a.cdi", false, false},
    };
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        const std::string path = scratch.Path(n.name);
        std::filesystem::create_hard_link(n.bridge ? bridge : udf, path);
        rig.ReadImageFile(path);
        uint8_t ready = 0;
        if (!n.read) {
            EXPECT_EQ(static_cast<int>(Result::InvalidFileFormat), IsDeviceReady(-2, &ready));
            continue;
        }
        ASSERT_EQ(0, IsDeviceReady(-2, &ready));
        EXPECT_EQ(ready, 1);
        const int session = OpenFirstSession(0x04);
        UDFVolumeInformation volume;
        ASSERT_EQ(0, GetUDFVolumeInformation(session, &volume));
        EXPECT_STREQ(volume.logicalVolumeIdentifier, n.bridge ? "UdfBridge" : "UdfNames");
        EXPECT_EQ(0, CloseDiskSession(session));
    }
}

// A bridge disc (genisoimage -udf) is read as the mask asks: UDF first, then
// Rock Ridge, Joliet and ISO 9660; no bit lets the library choose UDF.
TEST_F(DiscBrowsingTest, TheMaskChoosesTheFileSystemOfABridgeDisc)
{
    const std::string image = scratch.Path("bridge.iso");
    ASSERT_TRUE(RunToolOk({"genisoimage", "-R", "-J", "-udf", "-V", "BRIDGE", "-o", image, source}).Ok());
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.ReadImageFile(image);
    const struct {
        int mask;
        bool udf;
    } cases[] = {{0x16, true}, {0x04, true}, {0x13, false}, {0x00, true}, {0x01, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const int session = OpenFirstSession(c.mask);
        UDFVolumeInformation udf;
        ISOVolumeInformation iso;
        EXPECT_EQ(c.udf ? 0 : static_cast<int>(Result::NotAllowed), GetUDFVolumeInformation(session, &udf));
        EXPECT_EQ(c.udf ? static_cast<int>(Result::NotAllowed) : 0, GetISOVolumeInformation(session, &iso));
        EXPECT_EQ(Names(ListSession(session)), IsoinfoNames(image, c.mask == 0x01 ? "" : "-R"));
        EXPECT_EQ(0, CloseDiskSession(session));
    }
    // A file system the session does not hold gives no handle.
    const std::string plain = MakePeerImage(scratch, source, "xorriso");
    rig.ReadImageFile(plain);
    int handle = -7;
    EXPECT_EQ(0, OpenDiskSession(-2, 1, &handle, 0x04));
    EXPECT_EQ(handle, 0);
}

// The first sector of the folder at path in the disc's first session, as
// the Rock Ridge or the UDF reader finds it.
std::uint32_t FolderSector(const std::vector<std::uint8_t>& image, bool udf, const char* path)
{
    qlntest::ImageDiscRig disc;
    disc.Insert(image);
    std::unique_ptr<FileSys::Directory> root =
            udf ? FileSys::UDFLib::ParseUDFSession(&disc.Device(), 1)
                : FileSys::ISOLib::ISOSessionReader(&disc.Device(), 1).ReadRockRidgeTree();
    const FileSys::FSObject* folder = root ? root->FindByPath(KString(path)) : nullptr;
    const auto* alloc =
            folder ? folder->GetAttributeAs<FileSys::DirectoryAllocAttr>(FileSys::AttrKeys::DirectoryAllocAttr)
                   : nullptr;
    EXPECT_NE(alloc, nullptr) << path;
    return alloc ? alloc->location : 0;
}

// A folder the drive cannot read: the session's tree is not whole, so
// neither browsing nor the import of the session into a new project gets a
// part of it; they answer the drive's code. A file system of the disc read
// whole still opens.
TEST_F(DiscBrowsingTest, ATreeReadOnlyInPartIsRefusedWithTheDrivesCode)
{
    const std::string bridge = scratch.Path("bridge.iso");
    ASSERT_TRUE(RunToolOk({"genisoimage", "-R", "-J", "-udf", "-V", "BRIDGE", "-o", bridge, source}).Ok());
    const struct {
        const char* name;
        std::string image;
        bool udf;             // the folder the UDF reader finds is unreadable, else the Rock Ridge reader's
        int mask;             // the damaged file system
        int whole;            // one read whole
        const char* reading;  // isoinfo's reading of that one
    } cases[] = {
            {"Rock Ridge", MakePeerImage(scratch, source, "xorriso"), false, 0x10, 0x02, "-J"},
            {"UDF", bridge, true, 0x04, 0x10, "-R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> image = ReadFileBytes(c.image);
        const std::uint32_t sector = FolderSector(image, c.udf, "\\docs\\deep");
        ASSERT_NE(sector, 0u);
        apitest::HostRig rig(Testing::QuickDrive());
        rig.Start();
        rig.InsertBytes(image, Testing::MediumKind::DvdRom, {0}, {static_cast<std::int32_t>(sector)});
        for (int mask : {c.mask, 0}) {
            int handle = -7;
            EXPECT_EQ(Result::SenseUnrecoveredReadError, OpenDiskSession(-2, 1, &handle, mask)) << mask;
            EXPECT_EQ(handle, 0);
        }
        if (!c.udf) {
            EXPECT_EQ(Result::SenseUnrecoveredReadError, CreateProject(QLN_PROJECT_ISO, 1));
        }
        const int whole = OpenFirstSession(c.whole);
        EXPECT_EQ(Names(ListSession(whole)), IsoinfoNames(c.image, c.reading));
        EXPECT_EQ(0, CloseDiskSession(whole));
    }
}

TEST_F(DiscBrowsingTest, HandlesAreCountedSharedAndRefusedOnceClosed)
{
    const std::string image = MakePeerImage(scratch, source, "xorriso");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.ReadImageFile(image);

    // The same session opened twice, automatically and as Rock Ridge, is one
    // handle; as plain ISO 9660 it is another reading.
    const int first = OpenFirstSession(0);
    const int again = OpenFirstSession(0x10);
    const int plain = OpenFirstSession(0x01);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, plain);
    int last = 0;
    ASSERT_EQ(0, OpenDiskSession(-2, -1, &last, 0));
    EXPECT_EQ(last, first);

    // Directories: the root for "", null for a file or a missing path.
    int root = 0, docs = 0, docsAgain = 0, deep = 0;
    ASSERT_EQ(0, OpenDirectory(first, "", &root));
    ASSERT_EQ(0, OpenDirectory(first, "\\docs\\", &docs));
    ASSERT_EQ(0, OpenDirectory(first, "\\DOCS", &docsAgain));
    EXPECT_EQ(docs, docsAgain);
    ASSERT_EQ(0, OpenDirectory(first, "\\docs\\deep", &deep));
    int none = -7;
    EXPECT_EQ(Result::BadParameter, OpenDirectory(first, "\\readme.txt", &none));
    EXPECT_EQ(Result::BadParameter, OpenDirectory(first, "\\nothing", &none));
    EXPECT_EQ(none, -7);
    int count = 0;
    ASSERT_EQ(0, GetNumberOfFiles(deep, &count));
    EXPECT_EQ(count, 2);
    FileInfo entry;
    EXPECT_EQ(Result::InvalidDirectoryIndex, ReadDirectory(deep, 2, &entry));
    EXPECT_EQ(Result::InvalidDirectoryIndex, ReadDirectory(deep, -1, &entry));
    ASSERT_EQ(0, ReadDirectory(deep, 0, &entry));
    EXPECT_STREQ(entry.name, "big.bin");
    EXPECT_EQ(entry.size, 150000u);

    // A closed directory, counted twice, closes on the second close.
    EXPECT_EQ(0, CloseDirectory(docs));
    EXPECT_EQ(0, GetNumberOfFiles(docs, &count));
    EXPECT_EQ(0, CloseDirectory(docs));
    EXPECT_EQ(Result::InvalidHandle, GetNumberOfFiles(docs, &count));
    EXPECT_EQ(Result::InvalidHandle, ReadDirectory(docs, 0, &entry));
    EXPECT_EQ(Result::InvalidHandle, CloseDirectory(docs));

    // Allocation records: a path without a file name, a missing file, a
    // record too small for the extents.
    int length = 64;
    std::uint8_t record[64];
    auto* header = reinterpret_cast<FileAllocationHeader*>(record);
    EXPECT_EQ(Result::InvalidPath, GetFileAllocationTable(first, "\\docs\\", header, &length));
    EXPECT_EQ(Result::BadParameter, GetFileAllocationTable(first, "\\docs\\nothing", header, &length));
    length = 10;
    EXPECT_EQ(Result::BufferTooSmall, GetFileAllocationTable(first, "\\docs\\deep\\big.bin", header, &length));
    EXPECT_EQ(length, 11);

    // The session closes on its third close, with its directories; the next
    // open reads the disc again.
    EXPECT_EQ(0, CloseDiskSession(first));
    EXPECT_EQ(0, CloseDiskSession(first));
    ASSERT_EQ(0, GetNumberOfFiles(deep, &count));
    EXPECT_EQ(0, CloseDiskSession(first));
    EXPECT_EQ(Result::InvalidHandle, CloseDiskSession(first));
    EXPECT_EQ(Result::InvalidHandle, GetNumberOfFiles(deep, &count));
    EXPECT_EQ(Result::InvalidHandle, OpenDirectory(first, "", &none));
    ISOVolumeInformation volume;
    EXPECT_EQ(Result::InvalidHandle, GetISOVolumeInformation(first, &volume));
    const int reread = OpenFirstSession(0);
    EXPECT_NE(reread, first);
    EXPECT_NE(reread, deep);

    // Another disc in the drive is not the open session's.
    rig.ReadImageFile(MakePeerImage(scratch, source, "genisoimage"));
    EXPECT_NE(OpenFirstSession(0), reread);

    // Handle 0 and pointers the exports need.
    EXPECT_EQ(Result::BadParameter, CloseDiskSession(0));
    EXPECT_EQ(Result::BadParameter, CloseDirectory(0));
    EXPECT_EQ(Result::BadParameter, OpenDiskSession(-2, 1, nullptr, 0));
    EXPECT_EQ(Result::BadParameter, GetISOVolumeInformation(reread, nullptr));
}

TEST_F(DiscBrowsingTest, SessionZeroIsTheProjectsTreeWhileTheProjectLives)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    ASSERT_EQ(0, AddFolder(source));
    int handle = 0;
    ASSERT_EQ(0, OpenDiskSession(-1, 0, &handle, 0));
    ASSERT_GT(handle, 0);
    const Listing listing = ListSession(handle);
    EXPECT_EQ(Names(listing), LocalNames(source));
    int deep = 0;
    ASSERT_EQ(0, OpenDirectory(handle, "\\docs\\deep", &deep));

    // An edit of the project: the removed folder's handle finds nothing.
    ASSERT_EQ(0, RemoveDir(RemoveDirParams{"\\docs\\deep", {}}));
    int count = 0;
    EXPECT_EQ(Result::BadRequest, GetNumberOfFiles(deep, &count));
    // The project goes: so do its handles.
    ASSERT_EQ(0, DeleteProject());
    EXPECT_EQ(Result::InvalidHandle, GetNumberOfFiles(deep, &count));
    EXPECT_EQ(Result::InvalidHandle, CloseDiskSession(handle));
    EXPECT_EQ(Result::NotAllowed, OpenDiskSession(-1, 0, &handle, 0));
}

}  // namespace
