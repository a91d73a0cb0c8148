// The UDF session parser and file reader over images made by this project's
// builder (every revision and partition kind, metadata included), by mkudffs
// at each revision and medium type with files added by udfclient, by
// newfs_udf and by genisoimage -udf: the tree, the bytes and the volume
// values are checked against udfclient's extraction and udfinfo's report.
// Damaged and hostile copies end within the work budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "filesystems/tests/UDFTestSupport.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/filesystems/UDFHostileShapes.h"
#include "testing/support/ScratchDir.h"

using namespace FileSys;
using namespace FileSys::UDFLib;
using qlntest::RunTool;
using udftest::Udfclient;
using udftest::UdfclientVolume;

namespace {

// Sector numbers become byte offsets through this size, so sector 32 starts at byte 65536. The
// block size passed to mkudffs and newfs_udf has to stay equal to it.
constexpr std::uint32_t kSector = 2048;

// What a tree holds: directories, and files with their bytes.
struct Contents {
    // Paths start with "/" and have no trailing slash. Both containers are sorted, so two trees
    // compare equal whatever order they were walked in, and an empty directory still counts
    // because it has its own entry.
    std::set<std::string> directories;
    std::map<std::string, std::string> files;
    bool operator==(const Contents&) const = default;
};

// gtest finds this overload by argument-dependent lookup when a comparison of two Contents fails.
// File bytes are shown just as a size, so a listing stays short even for large files.
void PrintTo(const Contents& c, std::ostream* os)
{
    for (const auto& d : c.directories)
        *os << "\n  " << d << "/";
    for (const auto& [path, bytes] : c.files)
        *os << "\n  " << path << " (" << bytes.size() << " bytes)";
}

std::string ReadThrough(DrvLib::MMDevice& device, const File* file)
{
    // The file is drained in pieces of up to 32768 bytes, 16 sectors at a time, until the reader
    // returns 0. A 70000-byte file therefore takes at least three reads with data and one that
    // returns nothing.
    UDFFileReader reader(&device, file);
    std::string bytes;
    std::vector<std::uint8_t> buffer(32768);
    for (;;) {
        const int n = reader.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        // Zero is the normal end. A negative count also ends the loop but fails the expectation,
        // and the caller still gets the bytes read so far.
        if (n <= 0) {
            EXPECT_EQ(n, 0) << file->GetFullPath().ToUtf8();
            break;
        }
        bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    // Catches a reader that stops early without an error, which the check inside the loop would
    // let pass.
    EXPECT_EQ(bytes.size(), file->GetSize()) << file->GetFullPath().ToUtf8();
    return bytes;
}

// hidden: whether hidden nodes are taken (udfclient does not extract them).
void CollectParsed(DrvLib::MMDevice& device, const Directory* dir, const std::string& prefix, Contents& out,
                   bool hidden = true)
{
    // The hidden test comes before the recursion, so skipping a hidden directory drops everything
    // below it too. Each file is read in full through the device, which makes a later comparison
    // cover the bytes as well as the names.
    for (const FSObject* child : *dir) {
        if (!hidden && (child->GetAttributes() & kAttrHidden) != 0)
            continue;
        const std::string path = prefix + "/" + child->GetName().ToUtf8();
        if (const Directory* sub = child->AsDirectory()) {
            out.directories.insert(path);
            CollectParsed(device, sub, path, out, hidden);
        } else {
            out.files[path] = ReadThrough(device, child->AsFile());
        }
    }
}

// The source tree under the names the builder gave (UDF names).
void CollectSource(const Directory* dir, const std::string& prefix, Contents& out)
{
    // The names come from GetUDFName, so the tree must have been laid out first; BuildImage hands
    // its tree over after the layout for this reason.
    for (const FSObject* child : *dir) {
        const std::string path = prefix + "/" + GetUDFName(child).ToUtf8();
        if (const Directory* sub = child->AsDirectory()) {
            out.directories.insert(path);
            CollectSource(sub, path, out);
        } else {
            // The bytes come from the local source file and not from the image, which keeps this
            // side of the comparison independent of both the builder and the parser.
            const auto b = qlntest::ReadFileBytes(child->AsFile()->GetSourcePath().ToUtf8());
            out.files[path] = std::string(b.begin(), b.end());
        }
    }
}

// A local folder (what udfclient extracted).
Contents CollectFolder(const std::string& folder)
{
    Contents out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        // The "/" in front of the relative path gives the same form that CollectParsed builds, so
        // the two results can be compared directly.
        const std::string path = "/" + std::filesystem::relative(e.path(), folder).string();
        if (e.is_directory()) {
            out.directories.insert(path);
        } else {
            auto b = qlntest::ReadFileBytes(e.path().string());
            out.files[path] = std::string(b.begin(), b.end());
        }
    }
    return out;
}

// udfinfo's key=value report.
std::map<std::string, std::string> Udfinfo(const std::string& image)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(RunTool({"udfinfo", image}).out);
    // The split is at the first "=", so "numfiles=2" gives the key numfiles and the value 2, and a
    // value may itself contain "=". Lines with ", blocks=" list several pairs on one line and are
    // left out, as they would not fit one key.
    for (std::string l; std::getline(lines, l);)
        if (auto eq = l.find('='); eq != std::string::npos && l.find(", blocks=") == std::string::npos)
            values[l.substr(0, eq)] = l.substr(eq + 1);
    return values;
}

// The names as udfclient shows them (OSTA UDF 6.7.1).
Contents OstaNames(const Contents& c)
{
    // Renames one path component at a time, because the OSTA rule applies to a name and not to a
    // path. For "/one/two", from is 1 and slash 4, giving "one"; then from is 5 and the failed
    // find is clamped to the size 8, giving "two"; from becomes 9 and the loop ends.
    auto rename = [](const std::string& path) {
        std::string out;
        std::size_t from = 1;
        while (from <= path.size()) {
            const std::size_t slash = std::min(path.find('/', from), path.size());
            out += "/" + udftest::OstaName(KString::FromUtf8(path.substr(from, slash - from).c_str()));
            from = slash + 1;
        }
        return out;
    };
    Contents out;
    for (const auto& d : c.directories)
        out.directories.insert(rename(d));
    for (const auto& [path, bytes] : c.files)
        out.files[rename(path)] = bytes;
    return out;
}

// Everything udfclient returns of the volume.
Contents UdfclientContents(const std::string& image, const ScratchDir& scratch, const std::string& name)
{
    // The volume name serves twice: as the argument of mget, quoted because it may hold spaces,
    // and as the name of the folder that the extraction creates below the local one.
    const std::string volume = UdfclientVolume(image), folder = scratch.Path(name + "_udfclient");
    EXPECT_FALSE(volume.empty()) << image;
    // The folder has to exist before the script runs, since its first command changes into it.
    std::filesystem::create_directories(folder);
    const qlntest::ToolRun r = Udfclient(image, "lcd " + folder + "\nmget \"" + volume + "\"\n");
    EXPECT_EQ(r.status, 0) << r.Output();
    return CollectFolder(folder + "/" + volume);
}

// The pointer refers to an attribute of the root, so the callers keep the tree alive while they
// use it. It is null when the root has no such attribute.
const UDFSessionInfo* InfoOf(const Directory& root)
{
    return root.GetAttributeAs<UDFSessionInfo>(AttrKeys::UDFSessionInfo);
}

// The counts and label udfinfo reports equal the parsed session's.
void ExpectUdfinfoAgrees(const std::string& image, const Directory& root)
{
    const UDFSessionInfo* info = InfoOf(root);
    // A fatal assertion leaves just this helper; the calling test carries on after it.
    ASSERT_NE(info, nullptr);
    // The map is not const because operator[] is used: a key that udfinfo did not print reads as
    // an empty string and fails the comparison instead of throwing.
    auto u = Udfinfo(image);
    EXPECT_EQ(u["numfiles"], std::to_string(info->fileCount)) << image;
    EXPECT_EQ(u["numdirs"], std::to_string(info->directoryCount)) << image;
    EXPECT_EQ(u["lvid"], info->volumeId.ToUtf8()) << image;
}

// Pairs a partition type of the builder with a medium for the rig: 1 is virtual and goes on a
// write-once disc, 2 is sparable and goes on a restricted-overwrite disc, and everything else gets
// a rewritable BD.
Testing::MediumKind KindFor(std::int32_t partitionType)
{
    switch (partitionType) {
    case 1:
        return Testing::MediumKind::DvdR;
    case 2:
        return Testing::MediumKind::DvdRwRestricted;
    default:
        return Testing::MediumKind::BdRe;
    }
}

// The source files are made once per suite and shared through the static scratch folder, so tests
// must leave them unchanged and give their own images distinct names. MkudffsReference derives
// from this class but is a suite of its own, so setup and teardown run again for it.
class UDFSessionParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new ScratchDir;
        udftest::MakeFixture(scratch_->Path("src"));
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        // Cleared so that the next suite's setup starts from a null pointer and not from a deleted
        // folder.
        scratch_ = nullptr;
    }
    // Runs before every test body, so all five tools are asked for even by a test that calls none
    // of them.
    void SetUp() override { QLN_REQUIRE_TOOLS("udfinfo", "udfclient", "mkudffs", "newfs_udf", "genisoimage"); }

    static std::string BuildImage(const std::string& name, std::int32_t revision, std::int32_t partitionType,
                                  std::unique_ptr<DirectoryImpl>* tree = nullptr)
    {
        // A new tree is made for each image because the layout records the names it gives on the
        // nodes.
        auto root = udftest::MakeTree(scratch_->Path("src"));
        UDFBuildOptions options;
        options.revision = revision;
        options.partitionType = partitionType;
        options.volumeLabel = KString("Quillon UDF");
        FileSysImage image;
        // The 0 is the block at which the session starts. The test of embedded files passes a
        // later block to the same call to continue a volume.
        LayOutUDFSession(root.get(), options, 0, image, isotest::MakeLocalFileItem);
        const std::string path = scratch_->Path(name + ".img");
        EXPECT_TRUE(isotest::WriteImageFile(image, path));
        // Ownership moves out only after the image file is written. Without a tree argument the
        // nodes are destroyed on return, and the image file alone remains.
        if (tree != nullptr)
            *tree = std::move(root);
        return path;
    }

    static ScratchDir* scratch_;
};

ScratchDir* UDFSessionParserTest::scratch_ = nullptr;

// The partition type is the builder's number: 0 physical, 1 virtual, 2 sparable. Metadata has no
// number of its own here, as it follows from a revision of 2.50 or later.
struct OwnVariant {
    const char* name;
    std::int32_t revision;
    std::int32_t partitionType;
};

TEST_F(UDFSessionParserTest, ReadsTheBuildersImagesAtEveryRevisionAndPartitionKind)
{
    const OwnVariant variants[] = {
            {"r102_physical", 0x0102, 0}, {"r150_virtual", 0x0150, 1},  {"r150_sparable", 0x0150, 2},
            {"r200_virtual", 0x0200, 1},  {"r201_physical", 0x0201, 0}, {"r201_sparable", 0x0201, 2},
            {"r250_metadata", 0x0250, 0}, {"r250_virtual", 0x0250, 1},  {"r250_sparable", 0x0250, 2},
            {"r260_metadata", 0x0260, 0}, {"r260_virtual", 0x0260, 1},
    };
    for (const OwnVariant& v : variants) {
        SCOPED_TRACE(v.name);
        std::unique_ptr<DirectoryImpl> tree;
        const std::string img = BuildImage(v.name, v.revision, v.partitionType, &tree);
        qlntest::ImageDiscRig rig;
        rig.InsertFile(img, KindFor(v.partitionType));
        UDFReadBudget budget;
        // Session -1 selects the last session, which on these discs is the one at block 0.
        std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1, &budget);
        ASSERT_NE(root, nullptr);
        Contents parsed, source;
        CollectParsed(rig.Device(), root.get(), "", parsed);
        CollectSource(tree.get(), "", source);
        // One comparison covers directories, names and file bytes, and the hidden file is included
        // because CollectParsed takes hidden nodes by default.
        EXPECT_EQ(parsed, source);
        ExpectUdfinfoAgrees(img, *root);

        const UDFSessionInfo* info = InfoOf(*root);
        EXPECT_EQ(info->revision, v.revision);
        EXPECT_EQ(info->volumeId.ToUtf8(), "Quillon UDF");
        // The base kind is what was asked for, even when a metadata partition lies on top of it.
        // At 2.50 with sparable, the base kind is 2 while the map kind below is 3; at 2.60 with
        // virtual, both are 1.
        EXPECT_EQ(info->basePartitionKind, static_cast<std::uint16_t>(v.partitionType));
        EXPECT_EQ(info->partitionMapKind, v.revision >= 0x0250 && v.partitionType != 1 ? 3 : v.partitionType);
        EXPECT_EQ(info->applicationId.ToUtf8(), "*Quillon    ");
        // These are the builder's fixed positions. The damage functions further down write to
        // sectors 32, 96 and 128 directly, so a change of layout has to be made there too.
        EXPECT_EQ(info->mainSequence.location, 32u);
        EXPECT_EQ(info->reserveSequence.location, 96u);
        EXPECT_EQ(info->integritySequence.location, 128u);
        // UDF keeps the low unique ids reserved and starts numbering objects at 16, so a value
        // above 16 shows that ids were handed out.
        EXPECT_GT(info->nextUniqueId, 16u);
        EXPECT_NE(info->rootEntryLba, 0u);
        if (v.partitionType == 1) {
            // A virtual partition is found through its allocation table, whose entry must be the
            // last recorded sector. In an image of 1000 sectors the entry is therefore at 999.
            EXPECT_EQ(info->vatEntryLba + 1u, std::filesystem::file_size(img) / kSector);
        }
        if (v.partitionType == 2) {
            EXPECT_NE(info->sparingTableLocation, 0u);
        }
        if (v.revision >= 0x0250 && v.partitionType != 1) {
            ASSERT_NE(info->metadataFile, nullptr);
            ASSERT_NE(info->metadataMirror, nullptr);
            EXPECT_NE(info->metadataFileStart, 0u);
            // Every entry read cleared its block's bit: the first block (the
            // file set) stays free, the root's entry does not.
            ASSERT_FALSE(info->metadataFreeBits.empty());
            // All ones would mean that none of the blocks covered by this word is in use, so the
            // parse must have cleared at least one bit.
            EXPECT_NE(info->metadataFreeBits[0], 0xFFFFFFFFu);
        }
        // The hidden file keeps its characteristic; directories carry where
        // their identifiers lie.
        EXPECT_EQ(root->FindByPath(KString("\\.hidden"))->GetAttributes() & kAttrHidden, kAttrHidden);
        auto* docs = root->FindByPath(KString("\\docs"));
        ASSERT_NE(docs, nullptr);
        EXPECT_NE(docs->GetAttributeAs<DirectoryAllocAttr>(AttrKeys::DirectoryAllocAttr), nullptr);
        // The budget was given to the parser alone. The file reads made by CollectParsed do not
        // receive it, so the bound concerns the work of building the tree.
        EXPECT_LT(budget.Used().sectors, 2000u);
    }
}

TEST_F(UDFSessionParserTest, SessionNumbersOutsideTheDiscAreRefused)
{
    const std::string img = BuildImage("sessions", 0x0201, 0);
    qlntest::ImageDiscRig rig;
    std::vector<std::uint8_t> bytes = qlntest::ReadFileBytes(img);
    const auto sectors = static_cast<std::int32_t>(bytes.size() / kSector);
    // Three sessions: the image, then two copies behind it.
    std::vector<std::uint8_t> disc(bytes);
    // resize fills the two added thirds with zeros, so only the first session holds a volume. With
    // n sectors in the image, the sessions start at 0, n and 2n.
    disc.resize(std::size_t(sectors) * 3 * kSector);
    rig.Insert(disc, Testing::MediumKind::DvdRom, {0, sectors, 2 * sectors});
    // Valid numbers here are 1 to 3, and -1 for the last. The three values tried are just below
    // the range, just above it, and a negative number other than -1.
    for (int bad : {0, 4, -2}) {
        try {
            ParseUDFSession(&rig.Device(), bad);
            // Reached only when the parser did not throw, so accepting a bad number fails the
            // test.
            ADD_FAILURE() << bad;
        } catch (const KException& e) {
            EXPECT_EQ(e.GetCode(), 28);
        }
    }
    // Session numbers count from 1, so this is the image at sector 0.
    EXPECT_NE(ParseUDFSession(&rig.Device(), 1), nullptr);
    // The last track holds zeros: no volume, no exception.
    EXPECT_EQ(ParseUDFSession(&rig.Device(), -1), nullptr);
}

// --- outside writers ------------------------------------------------------

struct MkudffsCase {
    // Becomes the test's name as well as the stem of its image and folders in the scratch
    // directory, so it must be unique and, for gtest, consist of letters, digits and underscores.
    const char* name;
    const char* mediaType;
    // Text in the form mkudffs takes, such as "2.01", unlike the hexadecimal 0x0201 of the
    // project's own builder.
    const char* revision;
    Testing::MediumKind kind;
    bool physicalOrSparable;  // udfclient writes to these only (and mkudffs makes VAT volumes too small for it)
};

void PrintTo(const MkudffsCase& r, std::ostream* os) { *os << r.name; }

class MkudffsReference : public UDFSessionParserTest, public ::testing::WithParamInterface<MkudffsCase> {};

TEST_P(MkudffsReference, ParsesAsUdfclientAndUdfinfoRead)
{
    const MkudffsCase& ref = GetParam();
    const std::string img = scratch_->Path(std::string(ref.name) + ".img");
    // 20000 blocks of 2048 bytes make a volume of 40,960,000 bytes. The fixed uuid keeps the
    // volume's identifiers the same from run to run.
    ASSERT_TRUE(qlntest::RunToolOk({"mkudffs", "-b", "2048", "--uuid=0123456789abcdef", "--label=Reference",
                                    std::string("--media-type=") + ref.mediaType,
                                    std::string("--udfrev=") + ref.revision, img, "20000"})
                        .Ok());
    // 70000 bytes fill 34 sectors and 368 bytes of a 35th, so the file has a partly used last
    // sector and needs more than one read of ReadThrough's buffer.
    std::string pattern(70000, 0);
    // i * 7 repeats every 256 bytes, and i >> 9 adds one for each further 512. The sum repeats
    // only after 131072 bytes, so no two 512-byte blocks of the file are alike and a swapped or
    // repeated sector shows up.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 7 + (i >> 9));
    const std::string folder = scratch_->Path(std::string(ref.name) + "_put");
    std::filesystem::create_directories(folder);
    qlntest::WriteFile(folder + "/small.txt", "small file\n");
    qlntest::WriteFile(folder + "/big.bin", pattern);
    if (ref.physicalOrSparable) {
        // The commands run in sequence inside the volume and leave /one/small.txt, /one/big.bin
        // and /one/two/small.txt. The last argument is given as true by the calls that write to
        // the image, while UdfclientContents leaves it out.
        const qlntest::ToolRun r = Udfclient(
                img,
                "lcd " + folder + "\ncd \"" + UdfclientVolume(img) +
                        "\"\nmkdir one\ncd one\nput small.txt\nput big.bin\nmkdir two\ncd two\nput small.txt\n",
                true);
        ASSERT_EQ(r.status, 0) << r.Output();
    }
    qlntest::ImageDiscRig rig;
    // The image goes into the rig after udfclient has finished writing, so the parser sees the
    // added files.
    rig.InsertFile(img, ref.kind);
    std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1);
    ASSERT_NE(root, nullptr);
    ExpectUdfinfoAgrees(img, *root);
    EXPECT_EQ(InfoOf(*root)->volumeId.ToUtf8(), "Reference");
    Contents parsed;
    CollectParsed(rig.Device(), root.get(), "", parsed, false);
    // Nothing was written to these volumes, so an empty tree is the right result. That an
    // allocation table was located shows that the parser took the virtual partition's path.
    if (!ref.physicalOrSparable) {
        EXPECT_TRUE(parsed.files.empty() && parsed.directories.empty());
        EXPECT_NE(InfoOf(*root)->vatEntryLba, 0u);
        return;
    }
    // A missing path would be inserted by operator[] with no bytes, and the comparison would then
    // fail.
    EXPECT_EQ(parsed.files["/one/big.bin"], pattern);
    EXPECT_EQ(parsed.files["/one/two/small.txt"], "small file\n");
    // Only the parsed side is renamed, because udfclient has already applied the OSTA rule to the
    // names it extracted.
    EXPECT_EQ(OstaNames(parsed), UdfclientContents(img, *scratch_, ref.name));
}

// The last field decides how far a case goes: true cases are filled by udfclient and compared with
// its extraction, while false ones are checked as freshly formatted, empty volumes.
INSTANTIATE_TEST_SUITE_P(
        Revisions, MkudffsReference,
        ::testing::Values(MkudffsCase{"hd102", "hd", "1.02", Testing::MediumKind::DvdRom, true},
                          MkudffsCase{"hd150", "hd", "1.50", Testing::MediumKind::DvdRom, true},
                          MkudffsCase{"hd200", "hd", "2.00", Testing::MediumKind::DvdPlusRw, true},
                          MkudffsCase{"hd201", "hd", "2.01", Testing::MediumKind::BdRe, true},
                          MkudffsCase{"dvdram201", "dvdram", "2.01", Testing::MediumKind::DvdRam, true},
                          MkudffsCase{"dvdrw150", "dvdrw", "1.50", Testing::MediumKind::DvdRwRestricted, true},
                          MkudffsCase{"dvdrw200", "dvdrw", "2.00", Testing::MediumKind::DvdRwRestricted, true},
                          MkudffsCase{"cdrw201", "cdrw", "2.01", Testing::MediumKind::DvdRwRestricted, true},
                          MkudffsCase{"dvdr150", "dvdr", "1.50", Testing::MediumKind::DvdR, false},
                          MkudffsCase{"dvdr200", "dvdr", "2.00", Testing::MediumKind::DvdR, false},
                          MkudffsCase{"cdr201", "cdr", "2.01", Testing::MediumKind::DvdR, false},
                          MkudffsCase{"bdr250", "bdr", "2.50", Testing::MediumKind::BdR, false},
                          MkudffsCase{"bdr260", "bdr", "2.60", Testing::MediumKind::BdR, false}),
        [](const ::testing::TestParamInfo<MkudffsCase>& info) { return std::string(info.param.name); });

TEST_F(UDFSessionParserTest, ReadsNewfsUdfAndGenisoimageVolumes)
{
    const std::string src = scratch_->Path("src");
    // newfs_udf (udfclient's formatter) with files written by udfclient.
    const std::string newfs = scratch_->Path("newfs.img");
    ASSERT_TRUE(qlntest::RunToolOk({"newfs_udf", "-b", "2048", "-s", "20000", "-L", "NewfsVolume", newfs}).Ok());
    const std::string folder = scratch_->Path("newfs_put");
    std::filesystem::create_directories(folder);
    qlntest::WriteFile(folder + "/note.txt", "written by udfclient\n");
    // The two names differ only in case, so the scratch folder must be on a case-sensitive file
    // system; otherwise this write would replace note.txt before udfclient copies either.
    qlntest::WriteFile(folder + "/Note.txt", "the same name in other case\n");
    const qlntest::ToolRun put = Udfclient(newfs,
                                           "lcd " + folder + "\ncd \"" + UdfclientVolume(newfs) +
                                                   "\"\nmkdir folder\ncd folder\nput note.txt\nput Note.txt\n",
                                           true);
    ASSERT_EQ(put.status, 0) << put.Output();
    {
        qlntest::ImageDiscRig rig;
        rig.InsertFile(newfs, Testing::MediumKind::DvdRom);
        std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1);
        ASSERT_NE(root, nullptr);
        Contents parsed;
        CollectParsed(rig.Device(), root.get(), "", parsed, false);
        EXPECT_EQ(OstaNames(parsed), UdfclientContents(newfs, *scratch_, "newfs"));
        EXPECT_EQ(parsed.files["/folder/note.txt"], "written by udfclient\n");
        EXPECT_EQ(parsed.files["/folder/Note.txt"], "the same name in other case\n");
        ExpectUdfinfoAgrees(newfs, *root);
    }
    // genisoimage -udf: a bridge disc whose UDF side names the ISO files.
    const std::string iso = scratch_->Path("genisoimage.iso");
    ASSERT_TRUE(qlntest::RunToolOk({"genisoimage", "-quiet", "-udf", "-R", "-J", "-V", "Bridge", "-o", iso,
                                    scratch_->Path("src") + "/docs"})
                        .Ok());
    qlntest::ImageDiscRig rig;
    rig.InsertFile(iso, Testing::MediumKind::DvdRom);
    std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1);
    ASSERT_NE(root, nullptr);
    Contents parsed;
    CollectParsed(rig.Device(), root.get(), "", parsed, false);
    EXPECT_EQ(OstaNames(parsed), UdfclientContents(iso, *scratch_, "genisoimage"));
    // genisoimage was given the docs folder, whose contents become the root of the volume, so
    // docs/deep/sector.bin is found at /deep/sector.bin.
    EXPECT_EQ(parsed.files["/deep/sector.bin"], std::string(2048, 's'));
    ExpectUdfinfoAgrees(iso, *root);
}

}  // namespace

// --- damaged and hostile copies ---------------------------------------------

namespace {

using Image = std::vector<std::uint8_t>;

// The sector must lie within the image. The pointer refers to the vector's own storage and is
// valid until the vector is resized. Widening to size_t first keeps the product from wrapping at 4
// GiB.
std::uint8_t* SectorAt(Image& image, std::uint32_t sector) { return image.data() + std::size_t{sector} * kSector; }

// The tag of the descriptor of length bytes at d made whole again.
void Retag(std::uint8_t* d, std::uint32_t length)
{
    // The CRC goes first because the checksum is taken over the tag, which contains the CRC.
    // Without both, the parser could reject the descriptor for its tag, and the damage under test
    // would never be reached.
    UDFDescriptorTag::SetCRC(d, length);
    UDFDescriptorTag::SetChecksum(d);
}

// The file identifier with this 16-bit name (offset in the image), 0 when none.
std::size_t FindIdentifier(const Image& image, const std::u16string& name)
{
    // Builds the name as it is stored: the byte 16 for two-byte characters, then each character
    // with its high byte first. "docs" becomes 9 bytes, which is also the length the identifier
    // records at byte 19.
    std::vector<std::uint8_t> encoded{16};
    for (char16_t c : name) {
        encoded.push_back(static_cast<std::uint8_t>(c >> 8));
        encoded.push_back(static_cast<std::uint8_t>(c));
    }
    // Identifiers are padded to multiples of 4, hence the step. A match needs the tag number 257,
    // the same name length, and the same bytes after the 38 fixed bytes and the implementation
    // use. The lowest offset wins when a name occurs twice.
    for (std::size_t at = 0; at + 38 + encoded.size() <= image.size(); at += 4)
        if (LoadLE16(image.data() + at) == 257 && image[at + 19] == encoded.size() &&
            std::equal(encoded.begin(), encoded.end(), image.begin() + at + 38 + LoadLE16(image.data() + at + 36)))
            return at;
    return 0;
}

// The fixed part, the implementation use and the name, rounded up to a multiple of 4. For "deeper"
// without implementation use that is 38 + 13 = 51, rounded to 52.
std::uint32_t IdentifierLength(const std::uint8_t* fid) { return (38u + LoadLE16(fid + 36) + fid[19] + 3) & ~3u; }

struct HostileCase {
    const char* name;
    std::int32_t partitionType;
    // Changes the image in place. It makes the tags valid again afterwards, unless a broken tag is
    // itself the damage.
    std::function<void(Image&)> damage;
    int tree;  // a tree still comes back: 1, none: 0, either: -1
};

}  // namespace

TEST_F(UDFSessionParserTest, DamagedAndHostileCopiesEndWithinTheBudget)
{
    const HostileCase cases[] = {
            {"sequence pointers that loop", 0,
             [](Image& image) {
                 // Both the main and the reserve sequence are changed, as an intact reserve could
                 // otherwise stand in for the main one.
                 for (std::uint32_t start : {32u, 96u})
                     for (std::uint32_t s = start; s < start + 16; ++s)
                         if (LoadLE16(SectorAt(image, s)) == 8) {
                             std::uint8_t* d = SectorAt(image, s);
                             StoreLE16(d, 3);  // a volume descriptor pointer back to the start
                             // The pointer's next extent is 16 sectors long and begins at the
                             // sequence's own start, so following it reads the same descriptors
                             // again. The limit on chain steps has to end this.
                             StoreLE32(d + 20, 16 * kSector);
                             StoreLE32(d + 24, start);
                             Retag(d, 512);
                         }
             },
             0},
            {"integrity extent that points at itself", 0,
             [](Image& image) {
                 std::uint8_t* d = SectorAt(image, 128);
                 // Bytes 32 and 36 hold the length and the location of the next integrity extent.
                 // Location 128 is this descriptor's own sector.
                 StoreLE32(d + 32, kSector);
                 StoreLE32(d + 36, 128);
                 // The descriptor has 80 fixed bytes, two 4-byte tables per partition and the
                 // implementation use. One partition with 46 bytes of implementation use would
                 // give 80 + 8 + 46 = 134.
                 Retag(d, 80 + 8 * LoadLE32(d + 72) + LoadLE32(d + 76));
             },
             1},
            {"a directory that names its ancestor", 0,
             [](Image& image) {
                 const std::size_t at = FindIdentifier(image, u"deeper");
                 ASSERT_NE(at, 0u);
                 const std::size_t root = FindIdentifier(image, u"docs");
                 // Bytes 20 to 35 of an identifier say where its entry lies. With those of docs
                 // copied in, \docs\deep\deeper leads back to \docs, and only the changed
                 // identifier needs a new tag.
                 std::memcpy(image.data() + at + 20, image.data() + root + 20, 16);  // the ICB of \docs
                 Retag(image.data() + at, IdentifierLength(image.data() + at));
             },
             1},
            {"a name that climbs out", 0,
             [](Image& image) {
                 std::size_t at = FindIdentifier(image, u"readme.txt");
                 ASSERT_NE(at, 0u);
                 std::uint8_t* fid = image.data() + at;
                 // ".." in the same room: the implementation use takes the rest.
                 const std::uint8_t oldLength = fid[19];
                 // "readme.txt" takes 1 + 2 * 10 = 21 bytes and ".." takes 5, so the
                 // implementation use grows by 16. The total stays at 59 bytes before padding, and
                 // the identifiers that follow keep their places.
                 StoreLE16(fid + 36, static_cast<std::uint16_t>(LoadLE16(fid + 36) + oldLength - 5));
                 fid[19] = 5;
                 const std::uint8_t name[] = {16, 0, '.', 0, '.'};
                 // The name's position depends on the implementation use, so the enlarged length
                 // must already be stored when it is worked out here.
                 std::memcpy(fid + 38 + LoadLE16(fid + 36), name, sizeof name);
                 Retag(fid, IdentifierLength(fid));
             },
             1},
            {"a damaged primary descriptor in the main sequence", 0,
             [](Image& image) { SectorAt(image, 32)[100] ^= 0xFF; }, 1},
            {"a damaged root entry", 0,
             [](Image& image) {
                 for (std::uint32_t s = 257; s < 300; ++s)
                     if (LoadLE16(SectorAt(image, s)) == 266) {  // the first entry is the root's
                         // The tag is deliberately left as it was, so its CRC no longer matches
                         // the entry. Unlike the volume descriptors, the root's entry has no
                         // reserve copy here, hence no tree is expected.
                         SectorAt(image, s)[60] ^= 0xFF;
                         break;
                     }
             },
             0},
            {"an allocation table of 4 GiB", 1,
             [](Image& image) {
                 // On a virtual partition the last sector holds the entry of the allocation table.
                 // Its length field at byte 56 is set to 16 bytes short of 4 GiB, far more than
                 // the image contains.
                 std::uint8_t* d = SectorAt(image, static_cast<std::uint32_t>(image.size() / kSector - 1));
                 StoreLE32(d + 56, 0xFFFFFFF0);
                 // An extended file entry has 216 fixed bytes, followed by its extended attributes
                 // and allocation descriptors, whose lengths are at bytes 208 and 212.
                 Retag(d, 216 + LoadLE32(d + 208) + LoadLE32(d + 212));
             },
             -1},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is built anew for each case under the same name and damaged in memory, so no
        // damage carries over to the next case.
        Image image = qlntest::ReadFileBytes(BuildImage("hostile", 0x0201, c.partitionType));
        c.damage(image);
        qlntest::ImageDiscRig rig;
        rig.Insert(image, KindFor(c.partitionType));
        UDFReadLimits limits;
        // Well below what an endless chain would use up, so a loop ends quickly and the bound
        // checked below is exact.
        limits.chainSteps = 1000;
        UDFReadBudget budget(limits);
        std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1, &budget);
        if (c.tree >= 0) {
            EXPECT_EQ(root != nullptr, c.tree == 1);
        }
        EXPECT_LE(budget.Used().chainSteps, 1000u);
        EXPECT_LT(budget.Used().sectors, 5000u);
        // 1 MiB is the most that any table may have taken, which the entry claiming almost 4 GiB
        // puts to the test.
        EXPECT_LE(budget.Used().largestTable, std::uint64_t{1} << 20);
        if (root == nullptr)
            continue;
        Contents parsed;
        // Reading every file also runs ReadThrough's checks on the damaged copy: what is still
        // listed must be readable to its full size.
        CollectParsed(rig.Device(), root.get(), "", parsed);
        for (const auto& [path, bytes] : parsed.files)
            EXPECT_EQ(path.find("/../"), std::string::npos) << path;
        if (std::string(c.name) == "a name that climbs out") {
            // The file that was readme.txt must still be there, with each dot of ".." turned into
            // an underscore.
            EXPECT_EQ(parsed.files.count("/__"), 1u);
        }
        if (std::string(c.name) == "a directory that names its ancestor") {
            // The loop is read once: the ancestor's copy stays empty.
            const FSObject* loop = root->FindByPath(KString("\\docs\\deep\\deeper"));
            ASSERT_NE(loop, nullptr);
            ASSERT_NE(loop->AsDirectory(), nullptr);
            EXPECT_EQ(loop->AsDirectory()->GetChildCount(), 0u);
        }
    }
}

// A directory the drive cannot read leaves what lies below it out, and the
// parser says so with the drive's code; a budget that runs out gives no
// tree and the code of a session that cannot be imported.
TEST_F(UDFSessionParserTest, AnUnreadableDirectoryAndASpentBudgetAreReported)
{
    const Image image = qlntest::ReadFileBytes(BuildImage("partial", 0x0201, 0));
    // Found by a first parse of the undamaged image and then used to make that one sector
    // unreadable in the second.
    std::uint32_t sector = 0;
    {
        qlntest::ImageDiscRig rig;
        rig.Insert(image, Testing::MediumKind::DvdRom);
        // Starts at -1 so that a 0 afterwards shows the parser stored it. The second parse starts
        // from 0 for the same reason, the other way round.
        int result = -1;
        std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1, nullptr, &result);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(result, 0);
        const FSObject* deep = root->FindByPath(KString("\\docs\\deep"));
        ASSERT_NE(deep, nullptr);
        const auto* alloc = deep->GetAttributeAs<DirectoryAllocAttr>(AttrKeys::DirectoryAllocAttr);
        ASSERT_NE(alloc, nullptr);
        // Copied out because the attribute goes away with the tree at the end of this block.
        sector = alloc->location;
    }
    qlntest::ImageDiscRig rig;
    // The last list names the unreadable sectors, here the one that holds the identifiers of
    // \docs\deep.
    rig.Recorder().InsertMedium(
            qlntest::MakeClosedMedium(image, Testing::MediumKind::DvdRom, {0}, {static_cast<std::int32_t>(sector)}));
    int result = 0;
    std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1, nullptr, &result);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(result, Result::SenseUnrecoveredReadError);
    // The loss is limited to the unreadable branch: a file in the root is still found, while one
    // below \docs\deep is not.
    EXPECT_NE(root->FindByPath(KString("\\readme.txt")), nullptr);
    EXPECT_EQ(root->FindByPath(KString("\\docs\\deep\\deeper\\pattern.bin")), nullptr);

    UDFReadLimits limits;
    // Ten nodes are fewer than the fixture's tree holds, so the same image that parsed in full
    // above now exhausts the budget.
    limits.nodes = 10;
    UDFReadBudget budget(limits);
    qlntest::ImageDiscRig whole;
    whole.Insert(image, Testing::MediumKind::DvdRom);
    EXPECT_EQ(ParseUDFSession(&whole.Device(), -1, &budget, &result), nullptr);
    EXPECT_EQ(result, Result::ImportSessionError);
}

// A file an earlier writer embedded in its entry (udfclient does so for
// small files) keeps its bytes when the volume is continued in a new
// session, whose entry embeds them again.
TEST_F(UDFSessionParserTest, EmbeddedFilesKeepTheirDataInTheNextSession)
{
    // The smallest volume udfclient still writes to (12 MB), with a fixed
    // set identifier so that its name in udfclient is known.
    constexpr std::uint32_t kFirstBlocks = 6000;
    const std::string img = scratch_->Path("embedded.img");
    ASSERT_TRUE(qlntest::RunToolOk({"mkudffs", "-b", "2048", "--label=Embedded", "--uuid=0123456789abcdef",
                                    "--media-type=hd", "--udfrev=2.01", img, std::to_string(kFirstBlocks)})
                        .Ok());
    const std::string folder = scratch_->Path("embedded_put");
    std::filesystem::create_directories(folder);
    qlntest::WriteFile(folder + "/tiny.txt", "tiny but kept\n");
    // The volume's name is written out here and is made up of the uuid and label given to mkudffs,
    // so changing either of them means changing this string.
    const qlntest::ToolRun put = Udfclient(
            img, "lcd " + folder + "\ncd \"0123456789abcdefLinuxUDF:Embedded:Embedded:LinuxUDF\"\nput tiny.txt\n",
            true);
    ASSERT_EQ(put.status, 0) << put.Output();

    // Declared outside the block because the tree outlives the device it was read from. The next
    // layout then has no disc to go back to, and the file's bytes must come from the embeddedData
    // kept on the node.
    std::unique_ptr<Directory> root;
    {
        qlntest::ImageDiscRig rig;
        rig.InsertFile(img, Testing::MediumKind::DvdRom);
        root = ParseUDFSession(&rig.Device(), -1);
        ASSERT_NE(root, nullptr);
        const FSObject* tiny = root->FindByPath(KString("\\tiny.txt"));
        ASSERT_NE(tiny, nullptr);
        const auto* alloc = tiny->GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes);
        ASSERT_NE(alloc, nullptr);
        EXPECT_NE(alloc->embeddedOffset, 0);
        EXPECT_EQ(std::string(alloc->embeddedData.begin(), alloc->embeddedData.end()), "tiny but kept\n");
        EXPECT_EQ(ReadThrough(rig.Device(), tiny->AsFile()), "tiny but kept\n");
    }

    // The next session: the imported tree and one new file.
    qlntest::WriteFile(folder + "/added.txt", "second session\n");
    // The 15 equals the number of bytes just written to added.txt, newline included, and must
    // change with that text.
    root->AddChild(KString("added.txt"), NewFile(KString((folder + "/added.txt").c_str()), FSTimes::Now(), 0, 15));
    // The second session starts at block 6016, which leaves 16 blocks between it and the end of
    // the first volume.
    constexpr std::uint32_t kSecond = kFirstBlocks + 16;
    UDFBuildOptions options;
    options.revision = 0x0201;
    options.volumeLabel = KString("Embedded");
    FileSysImage image;
    LayOutUDFSession(root.get(), options, kSecond, image, isotest::MakeLocalFileItem);
    const std::string both = scratch_->Path("embedded_two.img");
    ASSERT_TRUE(isotest::WriteImageFile(image, both));
    Image disc = qlntest::ReadFileBytes(both);
    const Image first = qlntest::ReadFileBytes(img);
    // The file written for the second session reaches beyond block 6016, so the 6000 blocks of the
    // first volume fit in front of it and leave the new session untouched.
    std::copy(first.begin(), first.end(), disc.begin());
    // Written back for udfinfo, which reads the file, while the rig below is given the bytes in
    // memory.
    qlntest::WriteFile(both, disc.data(), disc.size());

    qlntest::ImageDiscRig rig;
    rig.Insert(disc, Testing::MediumKind::DvdRom, {0, kSecond});
    std::unique_ptr<Directory> second = ParseUDFSession(&rig.Device(), -1);
    ASSERT_NE(second, nullptr);
    Contents parsed;
    CollectParsed(rig.Device(), second.get(), "", parsed);
    EXPECT_EQ(parsed.files["/tiny.txt"], "tiny but kept\n");
    EXPECT_EQ(parsed.files["/added.txt"], "second session\n");
    // udfinfo has to be told where the second session starts. The newline in the text searched for
    // keeps a count such as 20 from matching.
    const qlntest::ToolRun info = RunTool({"udfinfo", "--startblock=" + std::to_string(kSecond), both});
    EXPECT_NE(info.Output().find("numfiles=2\n"), std::string::npos) << info.Output();
}

// Hostile directory shapes cost work in proportion to the bytes they hold:
// names in descending order come back sorted, equal names are all kept
// (renamed with "New_", "New2_", ... prefixes), and directories that share
// one extent read it once.
TEST_F(UDFSessionParserTest, HostileDirectoryShapesAreReadOnceAndWhole)
{
    ScratchDir scratch;
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>(const std::string&)> make;
        std::vector<std::string> firstNames;  // the first names of \d0
        std::size_t names;                    // children of \d0
        std::uint64_t maxSectors;             // read by the whole parse (one entry per identifier)
    };
    // The sector limits leave room for one entry per identifier and some overhead: 3000 names may
    // take less than 3300. The shared extent of 1 MiB is 512 sectors, so even a second reading,
    // 1024 in all, would break the limit of 1000.
    const Case cases[] = {
            {"descending names",
             [](const std::string& s) { return udfhostile::DescendingNames(s, 3000); },
             {"name 0000000000", "name 0000000001"},
             3000,
             3300},
            {"equal names",
             [](const std::string& s) { return udfhostile::EqualNames(s, 300); },
             {"New100_same name.txt", "New101_same name.txt"},
             300,
             600},
            {"directories sharing one extent",
             [](const std::string& s) { return udfhostile::SharedExtent(s, 32, 1u << 20); },
             {"a", "b", "c"},
             3,
             1000},  // 32 readings of the extent would take 16,384
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qlntest::ImageDiscRig rig;
        rig.Insert(c.make(scratch.Path("")), Testing::MediumKind::BdRe);
        UDFReadBudget budget;
        std::unique_ptr<Directory> root = ParseUDFSession(&rig.Device(), -1, &budget);
        ASSERT_NE(root, nullptr);
        const Directory* d0 = root->FindDirectory(KString("d0"));
        ASSERT_NE(d0, nullptr);
        EXPECT_EQ(d0->GetChildCount(), c.names);
        // Also bounded by the real child count, so a directory with too few names fails on the
        // count above and is not read past its end.
        for (std::size_t i = 0; i < c.firstNames.size() && i < d0->GetChildCount(); ++i)
            EXPECT_EQ(d0->GetChild(i)->GetName().ToUtf8(), c.firstNames[i]);
        EXPECT_LT(budget.Used().sectors, c.maxSectors);
        // The first of the equal names stays as it is, the second gets "New_", the third "New2_",
        // and so the 300th gets "New299_". In text order "New100_" comes first, since a digit
        // sorts before the underscore of "New10_".
        if (std::string(c.name) == "equal names") {
            for (const char* name :
                 {"same name.txt", "New_same name.txt", "New2_same name.txt", "New299_same name.txt"})
                EXPECT_NE(root->FindByPath(KString("\\d0\\") + KString(name)), nullptr) << name;
        }
        if (std::string(c.name) == "directories sharing one extent") {
            // d0 is read first and takes the names of the shared extent. The 31 other directories
            // are still present but have no children.
            for (int i = 1; i < 32; ++i)
                EXPECT_EQ(root->FindDirectory(KString::FromFormat("d%d", i))->GetChildCount(), 0u) << i;
        }
    }
}
