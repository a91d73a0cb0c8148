// UDF images of a fixture tree at every revision and partition type the
// revision allows, checked with readers nobody here wrote: udfinfo
// (udftools), udfdump and udfclient, 7-Zip, blkid and libudfread, plus
// udf_check.py, which recomputes every tag checksum and CRC from ECMA-167.
// Also: the sparable and virtual partitions against mkudffs references of the
// same revision, the metadata mirror, the bridge disc and the image
// recorders.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "devices/image/DVDImageDevice.h"
#include "filesystems/tests/UDFTestSupport.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/udf/UDFOptions.h"
#include "testing/filesystems/UDFPeerReaders.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/TestText.h"

using namespace FileSys;
using namespace FileSys::UDFLib;
using qlntest::RunTool;
using udftest::UdfCheck;

namespace {

constexpr std::uint32_t kFixtureFiles = 75;
constexpr std::uint32_t kFixtureDirectories = 7;

struct Variant {
    const char* name;
    std::int32_t revision;
    std::int32_t partitionType;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

bool HasMetadata(const Variant& v) { return v.revision >= 0x0250 && v.partitionType != kPartitionVirtual; }

const Variant kVariants[] = {
        {"r102_physical", 0x0102, 0}, {"r150_physical", 0x0150, 0}, {"r150_virtual", 0x0150, 1},
        {"r150_sparable", 0x0150, 2}, {"r200_physical", 0x0200, 0}, {"r200_virtual", 0x0200, 1},
        {"r200_sparable", 0x0200, 2}, {"r201_physical", 0x0201, 0}, {"r201_virtual", 0x0201, 1},
        {"r201_sparable", 0x0201, 2}, {"r250_metadata", 0x0250, 0}, {"r250_virtual", 0x0250, 1},
        {"r250_sparable", 0x0250, 2}, {"r260_metadata", 0x0260, 0}, {"r260_virtual", 0x0260, 1},
        {"r260_sparable", 0x0260, 2},
};

UDFBuildOptions MakeOptions(std::int32_t revision, std::int32_t partitionType)
{
    UDFBuildOptions options;
    options.revision = revision;
    options.partitionType = partitionType;
    options.volumeLabel = KString("Quillon UDF");
    return options;
}

// Tag identifier -> count, from "udf_check.py tags".
std::map<int, int> TagCounts(const std::string& output)
{
    std::map<int, int> counts;
    static const std::regex pair(R"#("(\d+)": (\d+))#");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), pair); it != std::sregex_iterator(); ++it)
        counts[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    return counts;
}

// The non-hidden files as udfdump lists them.
void DumpNames(const Directory* dir, const std::string& prefix, std::set<std::string>& out)
{
    for (const FSObject* child : *dir) {
        const std::string path = prefix + "/" + udftest::OstaName(GetUDFName(child));
        if (const Directory* sub = child->AsDirectory())
            DumpNames(sub, path, out);
        else if ((child->GetAttributes() & kAttrHidden) == 0)
            out.insert(":Rootdir" + path);
    }
}

using udftest::UdfreadFile;
using udftest::UdfreadFiles;

// Path (UDF names) -> (size, location) of every file of the tree.
void TreeFiles(const Directory* dir, const std::string& prefix, std::map<std::string, UdfreadFile>& out)
{
    for (const FSObject* child : *dir) {
        const std::string path = prefix + "/" + GetUDFName(child).ToUtf8();
        if (const Directory* sub = child->AsDirectory())
            TreeFiles(sub, path, out);
        else
            // libudfread answers 0 for the first block of an empty file.
            out[path] = {static_cast<std::int64_t>(child->GetSize()),
                         child->GetSize() == 0 ? 0 : child->AsFile()->GetLocation()};
    }
}

// Gets the whole volume with udfclient (hidden files by name) into folder.
void UdfclientGet(const std::string& image, const std::string& folder)
{
    const std::string mount = udftest::UdfclientVolume(image);
    ASSERT_FALSE(mount.empty()) << image;
    mkdir(folder.c_str(), 0755);
    const qlntest::ToolRun r = udftest::Udfclient(image, "lcd " + folder + "\nmget \"" + mount + "\"\ncd \"" + mount +
                                                                 "\"\nget .hidden\n");
    ASSERT_EQ(r.status, 0) << r.Output();
    ASSERT_EQ(rename((folder + "/.hidden").c_str(), (folder + "/" + mount + "/.hidden").c_str()), 0) << r.Output();
    ASSERT_EQ(rename((folder + "/" + mount).c_str(), (folder + ".volume").c_str()), 0);
}

// Removes what the readers extracted (they may have made it read-only).
void RemoveExtracted(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        qlntest::RemoveTree(path);
}

class UDFPeerTools : public ::testing::TestWithParam<Variant> {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new ScratchDir;
        udftest::MakeFixture(scratch_->Path("src"));
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("udfinfo", "udfdump", "udfclient", "7z", "blkid", "diff");
        QLN_REQUIRE_PYTHON_MODULES("crccheck");
    }

    static ScratchDir* scratch_;
};

ScratchDir* UDFPeerTools::scratch_ = nullptr;

TEST_P(UDFPeerTools, ReadersAcceptTheImage)
{
    const Variant& v = GetParam();
    const std::string name = v.name, img = scratch_->Path(name + ".img");
    auto root = udftest::MakeTree(scratch_->Path("src"));
    FileSysImage image;
    const UDFSessionLayout layout = LayOutUDFSession(root.get(), MakeOptions(v.revision, v.partitionType), 0, image,
                                                     isotest::MakeLocalFileItem);
    ASSERT_TRUE(isotest::WriteImageFile(image, img));
    EXPECT_EQ(layout.fileCount, kFixtureFiles);
    EXPECT_EQ(layout.directoryCount, kFixtureDirectories);
    const bool isVirtual = v.partitionType == kPartitionVirtual, sparable = v.partitionType == kPartitionSparable;
    const std::uint32_t sectors = image.GetBegin() + image.SectorCount();

    // Every tag, recomputed: 7 directories name 70 children and have a parent
    // entry each; a metadata mirror doubles the file structure.
    qlntest::ToolRun r = UdfCheck({"tags", img});
    ASSERT_EQ(r.status, 0) << r.Output();
    auto tags = TagCounts(r.out);
    const int copies = HasMetadata(v) ? 2 : 1;
    const int entries = (kFixtureFiles + kFixtureDirectories) * copies + (isVirtual ? 1 : 0) + (HasMetadata(v) ? 2 : 0);
    EXPECT_EQ(tags[257], (kFixtureDirectories * 2 - 1 + kFixtureFiles) * copies);
    EXPECT_EQ(tags[v.revision < 0x0200 ? 261 : 266], entries);
    EXPECT_EQ(tags[2], isVirtual ? 1 : 2);
    EXPECT_EQ(tags[0], sparable ? 2 : 0);
    EXPECT_EQ(tags[9], 1);
    // Write-once media: no identifier's tag crosses a block (OSTA UDF 2.3.4.4);
    // elsewhere the fixture has one that does.
    EXPECT_EQ(qlntest::Contains(r.out, "\"fid_tags_crossing_blocks\": 0}"), isVirtual) << r.Output();

    // udfinfo: revision, counts, label and layout, and nothing on stderr.
    const qlntest::ToolRun s = RunTool({"udfinfo", img});
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.err, "");
    const KString revision = FormatUDFRevision(v.revision);
    const std::string readRevision = v.revision == 0x0260 ? "2.50" : revision.GetAnsi();
    const std::vector<std::string> expectedLines = {
            "udfrev=" + readRevision,
            "udfwriterev=" + std::string(revision.GetAnsi()),
            "numfiles=75",
            "numdirs=7",
            "label=Quillon UDF",
            "impid=*Quillon    ",
            "start=16, blocks=3, type=VRS",
            "start=32, blocks=16, type=MVDS",
            "start=96, blocks=16, type=RVDS",
            "start=128, blocks=1, type=LVID",
            "start=256, blocks=1, type=ANCHOR",
            "start=" + std::to_string(v.revision >= 0x0250 || sparable ? 288 : 257) + ", blocks="};
    for (const std::string& line : expectedLines)
        EXPECT_TRUE(qlntest::Contains(s.out, line + (line.back() == '=' ? "" : "\n"))) << line << "\n" << s.out;
    if (isVirtual)
        EXPECT_TRUE(qlntest::Contains(s.out, "vatblock=" + std::to_string(sectors - 1) + "\n")) << s.out;
    else
        EXPECT_TRUE(qlntest::Contains(s.out, "start=" + std::to_string(sectors - 1) + ", blocks=1, type=ANCHOR"))
                << s.out;
    if (sparable) {
        EXPECT_TRUE(qlntest::Contains(s.out, "blocks=1024, type=SSPACE")) << s.out;
        EXPECT_TRUE(std::regex_search(s.out, std::regex(R"(type=STABLE[^]*type=STABLE)"))) << s.out;
    }

    // udfdump: exactly the tree (it lists the files that are not hidden).
    r = RunTool({"udfdump", "-t", "-b", "2048", img});
    EXPECT_EQ(r.status, 0) << r.Output();
    std::set<std::string> dumped, expected;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(":Rootdir/", 0) == 0)
            dumped.insert(l);
    DumpNames(root.get(), "", expected);
    EXPECT_EQ(dumped, expected);

    // udfclient returns every file and folder.
    const std::string osta = scratch_->Path(name + "_osta"), udfNames = scratch_->Path(name + "_names");
    udftest::LinkTree(root.get(), osta, udftest::OstaUdfName);
    udftest::LinkTree(root.get(), udfNames, udftest::UdfName);
    UdfclientGet(img, scratch_->Path(name + "_uc"));
    r = qlntest::DiffTrees(osta, scratch_->Path(name + "_uc.volume"));
    EXPECT_EQ(r.status, 0) << r.Output();

    // 7-Zip reads physical partitions and, through the metadata file,
    // metadata partitions (where 7-Zip 26 reports a headers error of its
    // own while it lists and extracts every file); not virtual or sparable.
    if (!isVirtual && !sparable) {
        if (!HasMetadata(v)) {
            r = RunTool({"7z", "t", img});
            EXPECT_TRUE(qlntest::Contains(r.Output(), "Everything is Ok")) << r.Output();
        }
        const std::string out = scratch_->Path(name + "_7z");
        RunTool({"7z", "x", "-o" + out, img});
        r = qlntest::DiffTrees(udfNames, out);
        EXPECT_EQ(r.status, 0) << r.Output();
        // libudfread (physical and metadata): every file, its size and place.
        std::map<std::string, UdfreadFile> fromTree;
        TreeFiles(root.get(), "", fromTree);
        EXPECT_EQ(UdfreadFiles(img), fromTree);
    }

    r = RunTool({"blkid", "-p", "-o", "export", img});
    EXPECT_TRUE(qlntest::Contains(r.out, "TYPE=udf\n")) << r.Output();
    EXPECT_TRUE(qlntest::Contains(r.out, "VERSION=" + std::string(revision.GetAnsi()) + "\n")) << r.Output();
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nUUID=[0-9a-f]{16}\n"))) << r.Output();
    EXPECT_TRUE(qlntest::Contains(r.out, "LABEL=Quillon\\ UDF\n")) << r.Output();
    RemoveExtracted({img, osta, udfNames, scratch_->Path(name + "_uc.volume"), scratch_->Path(name + "_uc"),
                     scratch_->Path(name + "_7z")});
}

INSTANTIATE_TEST_SUITE_P(Variants, UDFPeerTools, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The fields of sparable and virtual partitions that do not depend on the
// tree equal those mkudffs writes for the same revision (mkudffs writes no
// sparable partitions from 2.50 on). mkudffs places the spare area in front
// of the partition and the table's data inside its entry; both are free
// choices.
struct Reference {
    const char* medium;
    const char* revisionText;
    std::int32_t revision;
    std::int32_t partitionType;
};

TEST(UDFReferences, SparableAndVirtualFieldsMatchMkudffs)
{
    QLN_REQUIRE_TOOLS("mkudffs");
    QLN_REQUIRE_PYTHON_MODULES("crccheck");
    ScratchDir scratch;
    udftest::MakeFixture(scratch.Path("src"));
    const Reference references[] = {
            {"cdr", "1.50", 0x0150, 1},  {"cdr", "2.00", 0x0200, 1},  {"cdr", "2.01", 0x0201, 1},
            {"cdr", "2.50", 0x0250, 1},  {"cdr", "2.60", 0x0260, 1},  {"cdrw", "1.50", 0x0150, 2},
            {"cdrw", "2.00", 0x0200, 2}, {"cdrw", "2.01", 0x0201, 2},
    };
    for (const Reference& ref : references) {
        SCOPED_TRACE(std::string(ref.medium) + " " + ref.revisionText);
        const std::string ours = scratch.Path("ours.img"), theirs = scratch.Path("ref.img");
        auto root = udftest::MakeTree(scratch.Path("src"));
        FileSysImage image;
        LayOutUDFSession(root.get(), MakeOptions(ref.revision, ref.partitionType), 0, image,
                         isotest::MakeLocalFileItem);
        ASSERT_TRUE(isotest::WriteImageFile(image, ours));
        unlink(theirs.c_str());
        ASSERT_TRUE(qlntest::RunToolOk({"mkudffs", "-b", "2048", std::string("--media-type=") + ref.medium,
                                        std::string("--udfrev=") + ref.revisionText, theirs, "2000"})
                            .Ok());
        const qlntest::ToolRun r = UdfCheck({"compare", ours, theirs});
        EXPECT_EQ(r.status, 0) << r.Output();
    }
}

// File entries and directory contents made when the image is read are the
// bytes the builder writes, sector for sector, at every revision and
// partition type (only a physical partition without a second one makes them
// on read; the others write them all the same). The volume descriptors and
// file set carry the layout's clock and are left out.
TEST(UDFEntriesOnRead, SectorsMatchTheWrittenEntries)
{
    ScratchDir scratch;
    udftest::MakeFixture(scratch.Path("src"));
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto root = udftest::MakeTree(scratch.Path("src"));
        FileSysImage written, made;
        UDFSessionLayout w, m;
        // Entries the tree gives no times take the layout's clock, in whole
        // seconds: both layouts are made within one second of it.
        for (std::time_t began = -1; began != std::time(nullptr);) {
            began = std::time(nullptr);
            written = FileSysImage();
            made = FileSysImage();
            UDFBuildOptions options = MakeOptions(v.revision, v.partitionType);
            w = LayOutUDFSession(root.get(), options, 0, written, isotest::MakeLocalFileItem);
            options.entriesOnRead = true;
            m = LayOutUDFSession(root.get(), options, 0, made, isotest::MakeLocalFileItem);
        }
        ASSERT_EQ(w.dataStart, m.dataStart);
        ASSERT_EQ(written.SectorCount(), made.SectorCount());
        // The root's entry follows the file set in the first partition.
        const std::uint32_t first = v.revision >= 0x0250 || v.partitionType == kPartitionSparable ? 288 : 257;
        const std::uint32_t entries = first + GetBuildAttribs(root.get())->icb.block;
        std::uint32_t compared = 0;
        for (std::uint32_t lba = entries; lba < written.SectorCount(); ++lba) {
            if (lba >= w.dataStart && lba < w.dataEnd)
                continue;
            SectorData a{}, b{};
            b.fill(0xAA);
            ASSERT_EQ(written.ReadSector(lba, a.data()), made.ReadSector(lba, b.data())) << lba;
            ASSERT_EQ(a, b) << lba;
            compared += a != SectorData{} ? 1 : 0;
        }
        EXPECT_GE(compared, kFixtureFiles + kFixtureDirectories);
    }
}

// With its metadata file entry wiped, a metadata-partition image still reads
// through the mirror file (libudfread falls back to it).
TEST(UDFMetadataMirror, ImageReadsThroughTheMirrorAfterTheMetadataFileIsWiped)
{
    QLN_REQUIRE_PYTHON_MODULES("crccheck");
    ScratchDir scratch;
    udftest::MakeFixture(scratch.Path("src"));
    for (std::int32_t revision : {0x0250, 0x0260}) {
        {  // libudfread reads no sparable partitions
            const std::int32_t type = kPartitionPhysical;
            SCOPED_TRACE(revision);
            auto root = udftest::MakeTree(scratch.Path("src"));
            FileSysImage image;
            const std::string img = scratch.Path("meta.img");
            LayOutUDFSession(root.get(), MakeOptions(revision, type), 0, image, isotest::MakeLocalFileItem);
            ASSERT_TRUE(isotest::WriteImageFile(image, img));
            std::map<std::string, UdfreadFile> fromTree;
            TreeFiles(root.get(), "", fromTree);
            ASSERT_EQ(UdfreadFiles(img), fromTree);
            // The metadata file entry is the partition's block 0 (the map
            // says so); the partition starts at 288.
            const qlntest::ToolRun r = UdfCheck({"fields", img});
            ASSERT_TRUE(qlntest::Contains(r.out, "\"metadata\": 0,")) << r.Output();
            ASSERT_TRUE(qlntest::Contains(r.out, "\"start\": 288}")) << r.Output();
            {
                std::fstream wipe(img, std::ios::binary | std::ios::in | std::ios::out);
                wipe.seekp(288 * 2048);
                const std::string zeros(2048, '\0');
                ASSERT_TRUE(wipe.write(zeros.data(), static_cast<std::streamsize>(zeros.size())));
            }
            EXPECT_EQ(UdfreadFiles(img), fromTree);
        }
    }
}

// A bridge disc: ISO 9660 (with Joliet and Rock Ridge) and UDF name one copy
// of every file's data; xorriso's and libudfread's extents agree, and both
// trees extract equal to the source.
TEST(UDFBridge, BothFileSystemsShareTheData)
{
    QLN_REQUIRE_TOOLS("xorriso", "osirrox", "7z", "udfinfo", "diff");
    ScratchDir scratch;
    udftest::MakeFixture(scratch.Path("src"));
    for (std::int32_t revision : {0x0102, 0x0201, 0x0250}) {
        SCOPED_TRACE(revision);
        auto root = udftest::MakeTree(scratch.Path("src"));
        ISOLib::ISOImageParams iso;
        iso.volumeLabel = KString("Quillon bridge");
        iso.joliet = 1;
        iso.rockRidge = 1;
        FileSysImage image;
        LayOutBridgeSession(root.get(), iso, MakeOptions(revision, kPartitionPhysical), 0, image,
                            isotest::MakeLocalFileItem);
        const std::string img = scratch.Path("bridge.img");
        ASSERT_TRUE(isotest::WriteImageFile(image, img));

        // xorriso's LBA of every file equals libudfread's.
        // The ISO 9660 side read through Joliet names.
        qlntest::ToolRun r = RunTool({"xorriso", "-read_fs", "norock", "-indev", img, "-find", "/", "-type", "f",
                                      "-exec", "report_lba", "--"});
        std::map<std::string, std::uint32_t> iso9660;
        static const std::regex line(R"(File data lba:\s+\d+\s+,\s+(\d+)\s+,\s+\d+\s+,\s+\d+\s+,\s+'(.*)')");
        std::istringstream lines(r.Output());
        for (std::string l; std::getline(lines, l);) {
            std::smatch m;
            if (std::regex_search(l, m, line))
                iso9660[m[2]] = static_cast<std::uint32_t>(std::stoul(m[1]));
        }
        // Every file with data: the same first sector in both file systems.
        const std::map<std::string, UdfreadFile> udf = UdfreadFiles(img);
        int compared = 0;
        std::function<void(const Directory*, const std::string&, const std::string&)> walk =
                [&](const Directory* dir, const std::string& own, const std::string& udfPath) {
                    for (const FSObject* child : *dir) {
                        const std::string a = own + "/" + ISOLib::GetJolietName(child).ToUtf8();
                        const std::string b = udfPath + "/" + GetUDFName(child).ToUtf8();
                        if (const Directory* sub = child->AsDirectory()) {
                            walk(sub, a, b);
                        } else if (child->GetSize() != 0) {
                            const std::uint32_t location = child->AsFile()->GetLocation();
                            EXPECT_EQ(iso9660[a], location) << a;
                            ASSERT_EQ(udf.count(b), 1u) << b;
                            EXPECT_EQ(udf.at(b).lba, location) << b;
                            ++compared;
                        }
                    }
                };
        walk(root.get(), "", "");
        EXPECT_EQ(compared, static_cast<int>(kFixtureFiles) - 1);
        EXPECT_EQ(udf.size(), kFixtureFiles);
        const std::string isoOut = scratch.Path("iso_out"), udfOut = scratch.Path("udf_out");
        r = RunTool({"osirrox", "-read_fs", "norock", "-indev", img, "-extract", "/", isoOut});
        ASSERT_EQ(r.status, 0) << r.Output();
        const std::string jolietNames = scratch.Path("joliet_names");
        udftest::LinkTree(root.get(), jolietNames, [](const FSObject* n) { return ISOLib::GetJolietName(n).ToUtf8(); });
        r = qlntest::DiffTrees(jolietNames, isoOut);
        EXPECT_EQ(r.status, 0) << r.Output();
        if (revision < 0x0250) {  // 7-Zip opens the ISO 9660 side of metadata bridges
            r = RunTool({"7z", "x", "-tudf", "-o" + udfOut, img});
            ASSERT_EQ(r.status, 0) << r.Output();
            const std::string names = scratch.Path("udf_names");
            udftest::LinkTree(root.get(), names, udftest::UdfName);
            r = qlntest::DiffTrees(names, udfOut);
            EXPECT_EQ(r.status, 0) << r.Output();
        }
        r = RunTool({"udfinfo", img});
        EXPECT_TRUE(qlntest::Contains(r.out, "numfiles=75\n")) << r.Output();
        RemoveExtracted({isoOut, udfOut, scratch.Path("udf_names"), jolietNames, img});
    }
}

// Through the DVD and BD-RE image recorders, as a burn sends it, the image
// equals the one written sector by sector, and readers accept it.
TEST(UDFRecorderImage, DvdAndBdreRecordersWriteTheSectorImage)
{
    QLN_REQUIRE_TOOLS("cmp", "udfinfo");
    QLN_REQUIRE_PYTHON_MODULES("crccheck");
    ScratchDir scratch;
    udftest::MakeFixture(scratch.Path("src"));
    for (int medium = 0; medium < 2; ++medium) {
        SCOPED_TRACE(medium);
        auto root = udftest::MakeTree(scratch.Path("src"));
        FileSysImage image;
        LayOutUDFSession(root.get(), MakeOptions(medium == 0 ? 0x0201 : 0x0250, kPartitionPhysical), 0, image,
                         isotest::MakeLocalFileItem);
        const std::string direct = scratch.Path("direct.img"), burned = scratch.Path("burned.img");
        ASSERT_TRUE(isotest::WriteImageFile(image, direct));
        unlink(burned.c_str());
        {
            std::unique_ptr<DrvLib::MMDevice> recorder;
            if (medium == 0)
                recorder = std::make_unique<DrvLib::DVDImageDevice>(KString(burned.c_str()), true);
            else
                recorder = std::make_unique<DrvLib::BDREImageDevice>(KString(burned.c_str()), true);
            ASSERT_TRUE(isotest::BurnImage(image, *recorder));
        }
        qlntest::ToolRun r = RunTool({"cmp", direct, burned});
        EXPECT_EQ(r.status, 0) << r.Output();
        r = UdfCheck({"tags", burned});
        EXPECT_EQ(r.status, 0) << r.Output();
        r = RunTool({"udfinfo", burned});
        EXPECT_TRUE(qlntest::Contains(r.out, "numfiles=75\n")) << r.Output();
    }
}

}  // namespace
