// The ISO 9660 session importer against images made by xorriso and
// genisoimage, read through the command layer from the emulated recorder.
// Every imported tree is compared with the tree xorriso reads from the same
// image (names, kinds, sizes and first sectors), and times with the source
// files' own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tests/ImportTestSupport.h"
#include "filesystems/tree/BootSessionInfoAttr.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/ISOSessionInfoAttr.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageDiscRig.h"

namespace {

using FileSys::Directory;
using FileSys::ISOLib::ISOSessionReader;
using importtest::LetterFile;
using importtest::Listing;
using importtest::RunChecked;

// Kept in whole seconds because ISO 9660 directory records store no fractions, so the value can
// come back from an image unchanged.
constexpr std::int64_t kSourceTime = 1323785716;  // 2011-12-13 14:15:16 UTC
// With ".txt" added this makes 104 characters: too long for the 64 that Joliet keeps here, but
// well inside what Rock Ridge can hold.
const std::string kLongName(100, 'l');
// 255 bytes: more than one NM entry holds (RRIP 1.12 4.1.4, CONTINUE).
const std::string kLongestName = std::string(251, 'm') + ".txt";

// Fixture that turns source folders into images with the outside writers. gtest builds a new one
// for each test, so a test must create every file it relies on itself.
class ISOImportTest : public ::testing::Test {
protected:
    void SetUp() override { QLN_REQUIRE_TOOLS("xorriso", "genisoimage", "isoinfo"); }

    // The source folder of most images: non-ASCII, mixed-case and long
    // names, names that differ only in case, an empty file, nested folders;
    // every entry dated kSourceTime.
    std::string MakeSource()
    {
        // EmptyMediaDescriptorMeansNoFileSystem also names this file as its boot image, so a
        // rename has to be made there too.
        LetterFile(scratch, "src/a.txt", 6);
        LetterFile(scratch, "src/Grüße ñ.txt", 2);
        LetterFile(scratch, "src/MiXed.Case.name.txt", 10);
        LetterFile(scratch, "src/" + kLongName + ".txt", 7);
        LetterFile(scratch, "src/" + kLongestName, 8);
        // 5000 bytes need three sectors (2 x 2048 = 4096 is too little). The tree comparison looks
        // this file up by path in all three readings.
        LetterFile(scratch, "src/sub/b.bin", 5000);
        // A name without extension gives "NOEXT." in the plain ISO 9660 reading, which the tree
        // comparison checks by name.
        LetterFile(scratch, "src/sub/noext", 3);
        // Names that differ only in case are two files.
        LetterFile(scratch, "src/sub/Pair.txt", 4);
        // Its size differs from that of Pair.txt (9 against 4), so a listing that swapped the two
        // files would not match.
        LetterFile(scratch, "src/sub/pair.txt", 9);
        LetterFile(scratch, "src/sub/deeper/empty", 0);
        // Must come after the last file is written: creating an entry changes the modification
        // time of the folder that holds it.
        Date("src");
        return scratch.Path("src");
    }

    // Sets access and modification time of the folder itself and of everything below it. The "@"
    // form counts seconds since the epoch, so the machine's time zone has no influence, and -h
    // dates a symbolic link rather than its target.
    void Date(const std::string& folder)
    {
        RunChecked({"find", scratch.Path(folder), "-exec", "touch", "-h", "-d", "@" + std::to_string(kSourceTime), "{}",
                    "+"});
    }

    // The writer runs in a time zone east of UTC, so that recording dates
    // carry a GMT offset.
    std::string Make(const std::string& name, const std::vector<std::string>& writer, const std::string& source)
    {
        const std::string out = scratch.Path(name);
        // The variable is set for the writer process only. Kolkata is 5 h 30 min ahead of UTC,
        // recorded as 22 quarter hours; a reader that ignored the offset would return times 19800
        // seconds away from kSourceTime.
        std::vector<std::string> argv = {"env", "TZ=Asia/Kolkata"};
        argv.insert(argv.end(), writer.begin(), writer.end());
        argv.insert(argv.end(), {"-o", out, source});
        RunChecked(argv);
        return out;
    }
    // Shorthand for commands whose arguments hold no spaces. Arguments such as "Test Volume" need
    // the overload above, which takes each one as a separate element.
    std::string Make(const std::string& name, const std::string& writerAndOptions, const std::string& source)
    {
        return Make(name, qlntest::Words(writerAndOptions), source);
    }

    ScratchDir scratch;
};

// Pairs one call of the reader with the xorriso options that load the same tree, so that both
// sides can be compared. The name is more than a label: the tests compare it to pick out the
// readings that need other expectations.
struct TreeReading {
    const char* name;
    std::function<std::unique_ptr<Directory>(ISOSessionReader&)> read;
    const char* xorrisoOptions;
};

// Images written with both -R and -J carry all three trees, so each reading has something to find.
// "any" lets xorriso take the Rock Ridge names, "norock" leads it to Joliet, and "ecma119" makes
// it ignore both.
const TreeReading kReadings[] = {
        {"Rock Ridge", [](ISOSessionReader& r) { return r.ReadRockRidgeTree(); }, "-read_fs any"},
        {"Joliet", [](ISOSessionReader& r) { return r.ReadJolietTree(); }, "-read_fs norock"},
        {"ISO 9660", [](ISOSessionReader& r) { return r.ReadISOTree(); }, "-read_fs ecma119"},
};

// The command stops before the output and source arguments, which Make appends. The name also
// serves as the stem of the image file's name.
struct Writer {
    const char* name;
    const char* command;
};

// The source names are UTF-8, and genisoimage is told so explicitly; otherwise its reading of
// "Grüße ñ.txt" would depend on the locale of the machine.
const Writer kWriters[] = {
        {"xorriso", "xorriso -as mkisofs -R -J"},
        {"genisoimage", "genisoimage -quiet -input-charset utf-8 -R -J"},
};

// Brings the reader's plain ISO 9660 names into xorriso's form: "/SUB/NOEXT." becomes
// "/SUB/NOEXT". Directories keep their names, since their identifiers have no separator to drop.
Listing WithoutTrailingDots(const Listing& listing)
{
    Listing out;
    for (const auto& [path, node] : listing) {
        std::string name = path;
        // back() needs a non-empty string; paths made by ListTree start with "/", so there is one
        // character at least.
        if (!node.directory && name.back() == '.')
            name.pop_back();
        // If two names became equal here, the later node would replace the earlier one and the
        // listing would be shorter than the expected one.
        out[name] = node;
    }
    return out;
}

// Directory records carry one date for all three times. Rock Ridge TF
// entries of these writers carry modification, access and attribute change
// (flags 0Eh): the creation slot stays empty (0), and the access time is
// whenever the writer read the file.
void ExpectTimes(const Directory& dir, bool rockRidge)
{
    // Checks the entries below dir, not dir itself, so the root's own times are not covered. The
    // recursion nests the traces, and a failure shows the path of the entry it belongs to.
    for (auto it = dir.begin(); it != dir.end(); ++it) {
        SCOPED_TRACE((*it)->GetFullPath().ToUtf8());
        const FSTimes& times = *(*it)->GetTimes();
        EXPECT_EQ(times.creation, rockRidge ? 0 : kSourceTime);
        EXPECT_EQ(times.modification, kSourceTime);
        if (!rockRidge) {
            EXPECT_EQ(times.access, kSourceTime);
        }
        if (const Directory* sub = (*it)->AsDirectory())
            ExpectTimes(*sub, rockRidge);
    }
}

// Runs six combinations, two writers by three readings. One reader serves all three readings of an
// image, so the test also shows that reading one tree does not disturb the next.
TEST_F(ISOImportTest, TreesMatchXorrisoForEveryWriterAndReading)
{
    const std::string source = MakeSource();
    for (const Writer& writer : kWriters) {
        const std::string image = Make(std::string(writer.name) + ".iso", writer.command, source);
        qlntest::ImageDiscRig rig;
        rig.InsertFile(image);
        ISOSessionReader reader(&rig.Device(), 1);
        // The image is the only session on the disc, so it begins at sector 0.
        EXPECT_EQ(reader.GetSessionStart(), 0u);
        for (const TreeReading& reading : kReadings) {
            SCOPED_TRACE(std::string(writer.name) + ", " + reading.name);
            const std::unique_ptr<Directory> root = reading.read(reader);
            ASSERT_NE(root, nullptr);
            const Listing expected = importtest::XorrisoListing(image, reading.xorrisoOptions);
            // Not const, because the plain ISO 9660 reading replaces it with its adjusted form
            // before the comparison.
            Listing tree = importtest::ListTree(*root);
            // The conversion to std::string matters: comparing two const char pointers would
            // compare addresses instead of text.
            if (reading.name == std::string("ISO 9660")) {
                // The separator of an identifier without extension stays in
                // the name ("NOEXT.;1" gives "NOEXT."); xorriso drops it.
                EXPECT_EQ(tree.count("/SUB/NOEXT."), 1u);
                tree = WithoutTrailingDots(tree);
            }
            // Compares kind, size and first sector of each path. Both listings leave size and
            // sector of a directory at 0, so for directories only path and kind count.
            EXPECT_EQ(tree, expected);
            // Keeps two empty listings from passing as equal, for instance if xorriso's report
            // could not be parsed. MakeSource creates ten files and two folders, 12 nodes in all.
            EXPECT_GE(expected.size(), 10u);
            ExpectTimes(*root, reading.name == std::string("Rock Ridge"));
            // Imported files have no source: they keep their sectors.
            const FileSys::File* b = root->FindByPath(reading.name == std::string("ISO 9660") ? KString("\\SUB\\B.BIN")
                                                                                              : KString("\\sub\\b.bin"))
                                             ->AsFile();
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->HasNoSourcePath());
            const auto* alloc =
                    root->FindByPath(reading.name == std::string("ISO 9660") ? KString("\\SUB") : KString("\\sub"))
                            ->GetAttributeAs<FileSys::DirectoryAllocAttr>(FileSys::AttrKeys::DirectoryAllocAttr);
            ASSERT_NE(alloc, nullptr);
            // Directory extents take whole sectors, and the few records of this folder fit into
            // one, so 2048 is expected whatever their exact lengths are.
            EXPECT_EQ(alloc->length, 2048u);
        }
    }
}

// Opens the disc with session number -1, which means the last session; here that is also the
// first.
TEST_F(ISOImportTest, RockRidgeNamesAreWholeWhereJolietCutsThem)
{
    const std::string image = Make("x.iso", "xorriso -as mkisofs -R -J", MakeSource());
    qlntest::ImageDiscRig rig;
    rig.InsertFile(image);
    ISOSessionReader reader(&rig.Device(), -1);
    // The tree is a temporary that lives until the end of this statement. That is enough, because
    // a Listing holds its own strings and numbers and no pointers into the tree.
    const Listing rr = importtest::ListTree(*reader.ReadRockRidgeTree());
    const Listing joliet = importtest::ListTree(*reader.ReadJolietTree());
    EXPECT_EQ(rr.count("/" + kLongName + ".txt"), 1u);
    EXPECT_EQ(rr.count("/" + kLongestName), 1u);
    EXPECT_EQ(rr.count("/Grüße ñ.txt"), 1u);
    EXPECT_EQ(joliet.count("/" + kLongName + ".txt"), 0u);  // Joliet keeps 64 characters
}

// A reader that cut names at the first semicolon, as if a version followed, would turn
// "na;with;semis" into "na". One that took the first type 2 descriptor for Joliet would read the
// wrong tree.
TEST_F(ISOImportTest, Level4ImagesKeepSemicolonsAndTheirJolietNames)
{
    // genisoimage -iso-level 4 records names without versions ("na;with;semis")
    // and puts its ISO 9660:1999 descriptor (type 2, version 2, no escape
    // sequences, 8-bit names) before the Joliet one.
    LetterFile(scratch, "src/Hello World.txt", 3);
    LetterFile(scratch, "src/na;with;semis", 4);
    LetterFile(scratch, "src/sub/x.bin", 5);
    const std::string image =
            Make("l4.iso", "genisoimage -quiet -input-charset iso8859-1 -iso-level 4 -J", scratch.Path("src"));
    qlntest::ImageDiscRig rig;
    rig.InsertFile(image);
    ISOSessionReader reader(&rig.Device(), 1);
    const std::unique_ptr<Directory> joliet = reader.ReadJolietTree();
    ASSERT_NE(joliet, nullptr);
    EXPECT_EQ(importtest::ListTree(*joliet), importtest::XorrisoListing(image, "-read_fs norock"));
    // The primary descriptor is at sector 16 and the ISO 9660:1999 one at 17, which leaves 18 for
    // Joliet. A result of 17 would mean that the escape sequences were not looked at.
    EXPECT_EQ(joliet->GetAttributeAs<FileSys::ISOLib::ISOSessionInfoAttr>(FileSys::AttrKeys::ISOSessionInfoAttr)
                      ->descriptorAddress,
              18u);
    const std::unique_ptr<Directory> plain = reader.ReadISOTree();
    ASSERT_NE(plain, nullptr);
    const Listing tree = importtest::ListTree(*plain);
    EXPECT_EQ(tree, importtest::XorrisoListing(image, "-read_fs ecma119"));
    EXPECT_EQ(tree.count("/na;with;semis"), 1u);
}

// The value of "Label: value" in isoinfo's report.
std::string IsoinfoField(const std::string& report, const std::string& label)
{
    const std::size_t at = report.find(label + ": ");
    // The placeholder is meant to differ from any real value, so a label that isoinfo does not
    // print shows up as a failed comparison rather than as an empty match.
    if (at == std::string::npos)
        return "<missing>";
    // Steps over the label and the two characters ": ". For "System id: SYS" the label has 9
    // characters, so the value begins 11 after the match.
    const std::size_t from = at + label.size() + 2;
    // On a last line without a newline, find gives npos; the length is then far too large, and
    // substr cuts it at the end of the report.
    return report.substr(from, report.find('\n', from) - from);
}

// Reads the same settings once from the primary and once from the Joliet descriptor, then compares
// the addresses kept in the attribute with the raw bytes of the image.
TEST_F(ISOImportTest, VolumeSettingsFromBothDescriptors)
{
    const std::string image =
            Make("ids.iso", {"xorriso",     "-as",        "mkisofs",       "-R",      "-J",           "-V",
                             "Test Volume", "-publisher", "The Publisher", "-p",      "The Preparer", "-A",
                             "The App",     "-sysid",     "SYS",           "-volset", "VSET",         "-copyright",
                             "COPY.TXT",    "-abstract",  "ABS.TXT",       "-biblio", "BIB.TXT"},
                 MakeSource());
    const std::string info = RunChecked({"isoinfo", "-d", "-i", image});
    // The primary descriptor holds what xorriso made of the texts (isoinfo
    // reads it); the Joliet descriptor holds them as given.
    struct Texts {
        // Both objects below are filled by position, so a change in this order must be repeated in
        // their initializers.
        std::string volume, publisher, preparer, application, system, volumeSet, copyright, abstract, biblio;
    };
    const Texts primary{IsoinfoField(info, "Volume id"),
                        IsoinfoField(info, "Publisher id"),
                        IsoinfoField(info, "Data preparer id"),
                        IsoinfoField(info, "Application id"),
                        IsoinfoField(info, "System id"),
                        IsoinfoField(info, "Volume set id"),
                        IsoinfoField(info, "Copyright File id"),
                        IsoinfoField(info, "Abstract File id"),
                        IsoinfoField(info, "Bibliographic File id")};
    const Texts joliet{"Test Volume", "The Publisher", "The Preparer", "The App", "SYS",
                       "VSET",        "COPY.TXT",      "ABS.TXT",      "BIB.TXT"};
    qlntest::ImageDiscRig rig;
    rig.InsertFile(image);
    ISOSessionReader reader(&rig.Device(), 1);
    for (const bool isJoliet : {false, true}) {
        SCOPED_TRACE(isJoliet ? "Joliet" : "ISO 9660");
        const Texts& want = isJoliet ? joliet : primary;
        const std::unique_ptr<Directory> root = isJoliet ? reader.ReadJolietTree() : reader.ReadISOTree();
        ASSERT_NE(root, nullptr);
        const auto* attr =
                root->GetAttributeAs<FileSys::ISOLib::ISOSessionInfoAttr>(FileSys::AttrKeys::ISOSessionInfoAttr);
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(attr->volumeId.ToUtf8(), want.volume);
        EXPECT_EQ(attr->settings.publisherId.ToUtf8(), want.publisher);
        EXPECT_EQ(attr->settings.dataPreparerId.ToUtf8(), want.preparer);
        EXPECT_EQ(attr->settings.applicationId.ToUtf8(), want.application);
        EXPECT_EQ(attr->settings.systemId.ToUtf8(), want.system);
        EXPECT_EQ(attr->settings.volumeSetId.ToUtf8(), want.volumeSet);
        EXPECT_EQ(attr->settings.copyrightFileId.ToUtf8(), want.copyright);
        EXPECT_EQ(attr->settings.abstractFileId.ToUtf8(), want.abstract);
        EXPECT_EQ(attr->settings.bibliographicFileId.ToUtf8(), want.biblio);
        // isoinfo's volume size serves for both readings, as both descriptors describe the same
        // volume.
        EXPECT_EQ(std::to_string(attr->volumeSpaceSize), IsoinfoField(info, "Volume size is"));
        // No boot image was asked for, so no boot record comes between the two descriptors. With
        // -b, sector 17 would hold the boot record.
        EXPECT_EQ(attr->descriptorAddress, isJoliet ? 17u : 16u);
        const std::vector<std::uint8_t> bytes = ScratchDir::ReadBytes(image);
        // Byte offset of the descriptor in the image: sector 17 begins at 17 x 2048 = 34816.
        const std::size_t d = std::size_t(attr->descriptorAddress) * 2048;
        // The root directory record starts at byte 156 of the descriptor and its extent field 2
        // bytes later, hence 158. The field is stored in both byte orders, little-endian first,
        // which is the half LE32 reads.
        EXPECT_EQ(attr->rootExtent, importtest::LE32(bytes, d + 158));
        EXPECT_EQ(attr->pathTableLocation, importtest::LE32(bytes, d + 140));
        EXPECT_EQ(attr->pathTableSize, importtest::LE32(bytes, d + 132));
    }
}

// "El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4          34"
struct BootReport {
    // Values stay 0 when the report has no matching line, as for an image that does not boot.
    unsigned catalog = 0, loadSize = 0, lba = 0, loadSegment = 0;
    bool bootable = false;
};

BootReport XorrisoBootReport(const std::string& image)
{
    BootReport r;
    std::istringstream lines(RunChecked({"xorriso", "-indev", image, "-report_el_torito", "plain"}));
    for (std::string line; std::getline(lines, line);) {
        // Tried on every line. sscanf stores a number only after the text before it has matched,
        // so other lines leave the catalog address alone.
        std::sscanf(line.c_str(), "El Torito catalog : %u", &r.catalog);
        // Each array is one longer than the width in its conversion (15 and 3 characters) to leave
        // room for the terminating null.
        char platform[16] = {}, bootable[4] = {}, emulation[16] = {};
        unsigned number = 0, headerId = 0;
        // Only a line that fills all eight fields sets the bootable flag. %x accepts the 0x prefix
        // of the report. In the sample line above, the load size is 4 and the first sector 34.
        if (std::sscanf(line.c_str(), "El Torito boot img : %u %15s %3s %15s %x %x %u %u", &number, platform, bootable,
                        emulation, &r.loadSegment, &headerId, &r.loadSize, &r.lba) == 8)
            r.bootable = bootable[0] == 'y';
    }
    return r;
}

TEST_F(ISOImportTest, BootTreesMatchTheElToritoReport)
{
    MakeSource();
    // Larger than the 4 x 512 = 2048 bytes the first case loads, so the expected image size can
    // come only from the catalog's sector count, not from the file.
    LetterFile(scratch, "src/boot.bin", 4096);
    // 1474560 bytes are 2880 sectors of 512, the exact size of a 1.44 MB floppy. Without
    // -no-emul-boot the writer chooses the emulation by size, so this number must not be changed
    // freely.
    LetterFile(scratch, "src/floppy.img", 1474560);
    struct Case {
        const char* options;
        // El Torito media type: 0 stands for no emulation, 2 for a 1.44 MB floppy.
        std::uint8_t emulation;
        std::uint64_t imageSize;
    } cases[] = {
            {"-b boot.bin -no-emul-boot -boot-load-size 4", 0, 4 * 512},
            {"-b floppy.img", 2, 1474560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string image =
                Make("boot.iso", std::string("xorriso -as mkisofs -R -J ") + c.options, scratch.Path("src"));
        const BootReport report = XorrisoBootReport(image);
        qlntest::ImageDiscRig rig;
        rig.InsertFile(image);
        ISOSessionReader reader(&rig.Device(), 1);
        const std::unique_ptr<Directory> root = reader.ReadBootTree();
        ASSERT_NE(root, nullptr);
        const Listing tree = importtest::ListTree(*root);
        // Stops the test here if the count is wrong, because at() below throws for a missing path.
        ASSERT_EQ(tree.size(), 2u);
        EXPECT_EQ(tree.at("/BootCatalog.cat"), (importtest::Node{false, 2048, report.catalog}));
        EXPECT_EQ(tree.at("/BootImage.img"), (importtest::Node{false, c.imageSize, report.lba}));
        const auto* attr =
                root->GetAttributeAs<FileSys::ISOLib::BootSessionInfoAttr>(FileSys::AttrKeys::BootSessionInfoAttr);
        ASSERT_NE(attr, nullptr);
        const BootInfoEx boot = attr->boot;  // packed: copied out before its fields are compared
        // EXPECT_EQ takes its arguments by reference, and a reference to a packed field may be
        // misaligned; these locals avoid that. As ints the values are also printed as numbers, not
        // as characters.
        const int indicator = boot.bootIndicator, emulation = boot.mediaType, platform = boot.platformId;
        const unsigned count = static_cast<unsigned>(boot.sectorCount),
                       segment = static_cast<unsigned>(boot.loadSegment);
        // El Torito fixes the boot record at sector 17, right after the primary descriptor.
        EXPECT_EQ(attr->address, 17u);
        // The attribute is expected to hold a plain 1 or 0, whereas the catalog on the disc marks
        // a bootable entry with 88h.
        EXPECT_EQ(indicator, report.bootable ? 1 : 0);
        EXPECT_EQ(emulation, c.emulation);
        EXPECT_EQ(count, report.loadSize);
        EXPECT_EQ(segment, report.loadSegment);
        EXPECT_EQ(platform, 0);
    }
    // Written without -J and -b, so neither tree exists; the reader must answer with null and not
    // with an empty root.
    const std::string plain = Make("plain.iso", "xorriso -as mkisofs -R", scratch.Path("src/sub"));
    qlntest::ImageDiscRig rig;
    rig.InsertFile(plain);
    EXPECT_EQ(ISOSessionReader(&rig.Device(), 1).ReadBootTree(), nullptr);
    EXPECT_EQ(ISOSessionReader(&rig.Device(), 1).ReadJolietTree(), nullptr);
}

TEST_F(ISOImportTest, MultiExtentFileIsOneNodeInEveryReading)
{
    // A sparse file above 4 GiB is recorded in two extents. xorriso writes
    // the directories first, so the image's head is all the test needs.
    std::filesystem::resize_file(scratch.Write("big/huge.bin", ""), 4500000000);
    // A second, small file makes the expected total differ from the size of the large one alone.
    LetterFile(scratch, "big/after.txt", 5);
    Date("big");
    const std::string image = scratch.Path("big.iso");
    // Only the head is read: the whole image would be 4.5 GB.
    const qlntest::ToolRun head = qlntest::RunToolHead(
            {"xorriso", "-as", "mkisofs", "-iso-level", "3", "-R", "-J", "-o", "-", scratch.Path("big")}, 4194304);
    ASSERT_EQ(head.status, 0) << head.err;
    // 4194304 bytes are 2048 sectors. A shorter result would mean that the writer ended early and
    // the image head is incomplete.
    ASSERT_EQ(head.out.size(), 4194304u) << head.err;
    scratch.Write("big.iso", head.out);
    qlntest::ImageDiscRig rig;
    rig.InsertFile(image);
    ISOSessionReader reader(&rig.Device(), 1);
    for (const TreeReading& reading : kReadings) {
        SCOPED_TRACE(reading.name);
        const std::unique_ptr<Directory> root = reading.read(reader);
        ASSERT_NE(root, nullptr);
        const Listing tree = importtest::ListTree(*root);
        EXPECT_EQ(tree, importtest::XorrisoListing(image, reading.xorrisoOptions));
        ASSERT_EQ(tree.size(), 2u);
        // The sum avoids naming the files, whose spelling differs between readings: 4500000000 +
        // 5. Extents left as separate nodes of one path would overwrite each other in the map, and
        // the total would fall short.
        EXPECT_EQ(tree.begin()->second.size + std::next(tree.begin())->second.size, 4500000005u);
    }
}

TEST_F(ISOImportTest, DeepTreesAndRelocatedDirectories)
{
    std::string path = "deep";
    for (int i = 1; i <= 12; ++i)
        path += "/d" + std::to_string(i);
    // The file lies below twelve nested folders, beyond the eight levels where genisoimage starts
    // to relocate.
    LetterFile(scratch, path + "/bottom.txt", 9);
    Date("deep");
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        // genisoimage moves directories below level 8 into rr_moved and
        // links them back with CL entries; xorriso records them in place.
        const std::string image = Make(std::string(writer.name) + "-deep.iso", writer.command, scratch.Path("deep"));
        qlntest::ImageDiscRig rig;
        rig.InsertFile(image);
        ISOSessionReader reader(&rig.Device(), 1);
        const std::unique_ptr<Directory> root = reader.ReadRockRidgeTree();
        ASSERT_NE(root, nullptr);
        const Listing tree = importtest::ListTree(*root);
        EXPECT_EQ(tree, importtest::XorrisoListing(image, "-read_fs any"));
        // substr(5) removes "deep/", since the image root holds the contents of that folder: the
        // path sought is "/d1/d2/.../d12/bottom.txt". It shows that the relocated part is found
        // again at its original place.
        EXPECT_EQ(tree.count("/" + path.substr(5) + "/bottom.txt"), 1u);
    }
}

TEST_F(ISOImportTest, SessionsOfAMultisessionDisc)
{
    LetterFile(scratch, "s1/a.txt", 4);
    LetterFile(scratch, "s1/old.txt", 3000);
    LetterFile(scratch, "s2/a.txt", 4);
    LetterFile(scratch, "s2/b.txt", 5);
    const std::string s1 = Make("s1.iso", "genisoimage -quiet -R -J", scratch.Path("s1"));
    // Number of sectors in the first image, and so the sector where the second session begins once
    // both images are joined.
    const std::uint32_t next = static_cast<std::uint32_t>(std::filesystem::file_size(s1) / 2048);
    const std::string s2 = scratch.Path("s2.iso");
    // -C gives the start of the previous session and of the new one, and -M names the image to
    // continue. Addresses in the new image count from the start of the disc, so it is readable
    // only when placed exactly at next.
    RunChecked({"genisoimage", "-quiet", "-R", "-J", "-C", "0," + std::to_string(next), "-M", s1, "-o", s2,
                scratch.Path("s2")});
    // Order matters: the second image has to begin at sector next, directly behind the first.
    const std::string disc = scratch.Write("ms.img", ScratchDir::ReadAll(s1) + ScratchDir::ReadAll(s2));

    qlntest::ImageDiscRig rig;
    // The list tells the emulated recorder where the two sessions start; it must agree with the
    // layout of the joined file.
    rig.InsertFile(disc, Testing::MediumKind::DvdR, {0, static_cast<std::int32_t>(next)});
    struct Case {
        int number;
        std::uint32_t start;
        std::string xorrisoOptions;
    } cases[] = {
            {1, 0, ""},
            {2, next, "-load sbsector " + std::to_string(next)},
            {-1, next, "-load sbsector " + std::to_string(next)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ISOSessionReader reader(&rig.Device(), c.number);
        EXPECT_EQ(reader.GetSessionStart(), c.start);
        const std::unique_ptr<Directory> root = reader.ReadRockRidgeTree();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(importtest::ListTree(*root), importtest::XorrisoListing(disc, c.xorrisoOptions));
    }
    // The second session still points at the first one's data.
    const Listing last = importtest::ListTree(*ISOSessionReader(&rig.Device(), -1).ReadJolietTree());
    const Listing first = importtest::ListTree(*ISOSessionReader(&rig.Device(), 1).ReadJolietTree());
    // Node equality includes the first sector, so this proves that old.txt, which exists only in
    // the first source folder, was carried over by reference and not written again.
    EXPECT_EQ(last.at("/old.txt"), first.at("/old.txt"));
    // b.txt is new in the second session, so its data must lie behind that session's start.
    EXPECT_GT(last.at("/b.txt").location, next);
}

TEST_F(ISOImportTest, TrackNumbersOutOfRange)
{
    const std::string image = Make("one.iso", "genisoimage -quiet -R", MakeSource());
    qlntest::ImageDiscRig rig;
    rig.InsertFile(image);
    // With one session only 1 and -1 are valid. These are the nearest numbers outside: 0, one past
    // the end, and one before the first when counting from the back.
    for (const int number : {0, 2, -2}) {
        try {
            // Constructing the reader is enough to get the exception; no tree has to be read.
            ISOSessionReader reader(&rig.Device(), number);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining numbers
            // are still tried.
            ADD_FAILURE() << number << " was accepted";
        } catch (const KException& e) {
            EXPECT_EQ(e.GetCode(), Result::InvalidSessionNumber) << number;
        }
    }
}

TEST_F(ISOImportTest, DiscWithoutTracks)
{
    qlntest::ImageDiscRig blank;
    // A medium is present but nothing is recorded on it, so even -1, the last session, has nothing
    // to refer to.
    blank.Recorder().InsertMedium(Testing::MediumKind::CdR);
    try {
        ISOSessionReader reader(&blank.Device(), -1);
        ADD_FAILURE() << "a disc without tracks was accepted";
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::InvalidSessionNumber);
    }
}

TEST_F(ISOImportTest, RockRidgeIsFoundByItsEntriesNotByTheTreeSize)
{
    // Only empty files: the tree is there, even though nothing has a size.
    LetterFile(scratch, "empties/x", 0);
    LetterFile(scratch, "empties/y", 0);
    const std::string withRR = Make("rr.iso", "xorriso -as mkisofs -R", scratch.Path("empties"));
    // Lacks -R but has Joliet, so the image is readable and yet has no Rock Ridge entries.
    const std::string withoutRR = Make("norr.iso", "genisoimage -quiet -J", scratch.Path("empties"));
    {
        qlntest::ImageDiscRig rig;
        rig.InsertFile(withRR);
        const std::unique_ptr<Directory> root = ISOSessionReader(&rig.Device(), 1).ReadRockRidgeTree();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(importtest::ListTree(*root).size(), 2u);
    }
    qlntest::ImageDiscRig rig;
    rig.InsertFile(withoutRR);
    ISOSessionReader reader(&rig.Device(), 1);
    // Null is required here; the plain ISO 9660 names must not be passed off as a Rock Ridge tree.
    EXPECT_EQ(reader.ReadRockRidgeTree(), nullptr);
    EXPECT_NE(reader.ReadJolietTree(), nullptr);
}

TEST_F(ISOImportTest, EmptyMediaDescriptorMeansNoFileSystem)
{
    // With -R, -J and -b the image carries all four trees, so each null below can be put down to
    // the changed bytes alone.
    const std::string image = Make("e.iso", "xorriso -as mkisofs -R -J -b a.txt -no-emul-boot", MakeSource());
    std::vector<std::uint8_t> bytes = ScratchDir::ReadBytes(image);
    // Overwrites the start of the system identifier, which begins at byte 8 of the primary
    // descriptor in sector 16 (byte 32776 of the image). The 11 is the length of the text without
    // its terminating null; the other descriptors stay intact.
    std::memcpy(bytes.data() + 16 * 2048 + 8, "EMPTY MEDIA", 11);
    qlntest::ImageDiscRig rig;
    rig.Insert(bytes);
    ISOSessionReader reader(&rig.Device(), 1);
    EXPECT_EQ(reader.ReadISOTree(), nullptr);
    EXPECT_EQ(reader.ReadJolietTree(), nullptr);
    EXPECT_EQ(reader.ReadRockRidgeTree(), nullptr);
    // The boot record has its own descriptor, yet the mark in the primary one must rule it out as
    // well.
    EXPECT_EQ(reader.ReadBootTree(), nullptr);
}

}  // namespace
