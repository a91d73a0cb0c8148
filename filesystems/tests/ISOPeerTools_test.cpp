// ISO 9660 images of a fixture tree checked with readers nobody here wrote:
// xorriso/osirrox, isoinfo, isovfy, 7z, bsdtar and dumpet, plus the
// structural checker iso9660_check.py written from ECMA-119.
//
// The fixture holds nested folders, a 0-byte file, long and non-ASCII names,
// names that clash once mapped to ISO 9660 identifiers, a directory whose
// records fill more than a sector, and a sparse file over 4 GiB (stored as
// three extents). Images stay sparse on disk; nothing writes gigabytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "devices/image/DVDImageDevice.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "testing/filesystems/ISOTestSupport.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/TestText.h"

using namespace FileSys;
using namespace FileSys::ISOLib;
using qlntest::RunTool;

namespace {

constexpr std::uint64_t kBigSize = (std::uint64_t{4} << 30) + 3000;

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The fixture tree, made once for all variants.
void MakeFixture(const std::string& root, bool withBigFile)
{
    for (const char* d :
         {"", "/docs", "/docs/deep", "/docs/deep/deeper", "/docs/deep/deeper/deepest", "/docs/Ордер", "/many"})
        mkdir((root + d).c_str(), 0755);
    Put(root + "/readme.txt", "hello\n");
    Put(root + "/empty.txt", "");
    Put(root + "/A fairly long file name beyond the level one limits.text", "long\n");
    Put(root + "/Größe – ünïcødé.txt", "umlaut\n");
    Put(root + "/日本語のファイル名.txt", "nihongo\n");
    Put(root + "/a-b.txt", "dash");
    Put(root + "/a_b.txt", "underscore");
    Put(root + "/a b.txt", "blank");
    Put(root + "/archive.tar.gz", "tgz");
    std::string pattern(100000, 0);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>((i * 131) ^ (i >> 7));
    Put(root + "/docs/deep/deeper/deepest/pattern.bin", pattern);
    Put(root + "/docs/deep/sector.bin", std::string(2048, 's'));
    Put(root + "/docs/deep/sector plus one.bin", std::string(2049, 'p'));
    Put(root + "/docs/Ордер/файл.txt", "cyrillic");
    for (int i = 0; i < 60; ++i)
        Put(root + "/many/entry number " + std::to_string(i) + " with a fairly long name.txt", std::to_string(i));
    if (withBigFile) {
        // Data at the start, across the end of the first extent and at the end.
        const int fd = open((root + "/big.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kBigSize)), 0);
        ASSERT_EQ(pwrite(fd, "START", 5, 0), 5);
        ASSERT_EQ(pwrite(fd, "ACROSS-THE-EXTENT-END", 21, 0x7FFFF800 - 10), 21);
        ASSERT_EQ(pwrite(fd, "END", 3, static_cast<off_t>(kBigSize - 3)), 3);
        close(fd);
    }
}

struct Variant {
    const char* name;
    bool joliet;
    bool rockRidge;
    int boot;  // 0 none, 1 no emulation, 2 1.44 MB floppy
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

const Variant kVariants[] = {
        {"plain", false, false, 0},
        {"joliet", true, false, 0},
        {"rockridge", false, true, 0},
        {"joliet_rockridge_noemul", true, true, 1},
        {"joliet_rockridge_floppy", true, true, 2},
};

ISOImageParams MakeParams(const Variant& v, const std::string& bootFolder)
{
    ISOImageParams p;
    p.volumeLabel = "Quillon test";
    p.iso.level = 3;
    p.iso.publisherId = "The publisher";
    p.iso.systemId = "Linux";
    p.iso.applicationId = "Quillon tests";
    p.joliet = v.joliet;
    p.rockRidge = v.rockRidge;
    if (v.boot == 1) {
        p.bootable = 1;
        p.bootImagePath = (bootFolder + "/noemul.img").c_str();
        p.bootOptions.mediaType = 0;
        p.bootOptions.sectorCount = 4;  // 4 x 512 bytes: the whole 2048-byte image
    } else if (v.boot == 2) {
        p.bootable = 1;
        p.bootImagePath = (bootFolder + "/floppy.img").c_str();
    }
    return p;
}

// Name -> size of every entry xorriso lists ("lsdl" lines end in the quoted path).
std::map<std::string, std::uint64_t> ListedSizes(const std::string& output)
{
    static const std::regex line(R"(^[-d][-rwx]{9}\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\d+\s+[\d:]+\s+'(.*)'$)");
    std::map<std::string, std::uint64_t> out;
    std::istringstream in(output);
    std::string l;
    std::smatch m;
    while (std::getline(in, l))
        if (std::regex_match(l, m, line))
            out[m[2]] = std::stoull(m[1]);
    return out;
}

// The tree as a reader should list it: path -> size (directories 0), with
// the names the tree has in that reading (the node's own, Joliet or ISO).
enum class Names { kOwn, kJoliet, kISO };

KString NameIn(const FSObject* node, Names names)
{
    if (names == Names::kJoliet)
        return ISOLib::GetJolietName(node);
    if (names == Names::kISO)
        return ISOLib::GetISOName(node);
    return node->GetName();
}

void Expected(const Directory* dir, const std::string& prefix, Names names, std::map<std::string, std::uint64_t>& out)
{
    for (const FSObject* child : *dir) {
        const std::string path = prefix + "/" + NameIn(child, names).ToUtf8();
        out[path] = child->IsFile() ? child->GetSize() : 0;
        if (const Directory* sub = child->AsDirectory())
            Expected(sub, path, names, out);
    }
}

// A copy of the source tree under the ISO 9660 names (hard links, so the big
// file costs nothing).
void LinkMapped(const Directory* dir, const std::string& to)
{
    mkdir(to.c_str(), 0755);
    for (const FSObject* child : *dir) {
        const std::string path = to + "/" + GetISOName(child).ToUtf8();
        if (const File* f = child->AsFile())
            ASSERT_EQ(link(f->GetSourcePath().GetAnsi(), path.c_str()), 0) << path;
        else
            LinkMapped(child->AsDirectory(), path);
    }
}

class ISOPeerTools : public ::testing::TestWithParam<Variant> {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new ScratchDir;
        MakeFixture(scratch_->Path("src"), true);
        Put(scratch_->Path("noemul.img"), std::string(2048, '\xEB'));
        std::string floppy(1474560, 0);
        for (size_t i = 0; i < floppy.size(); ++i)
            floppy[i] = static_cast<char>(i * 7 + (i >> 11));
        Put(scratch_->Path("floppy.img"), floppy);
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }

    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("xorriso", "osirrox", "isoinfo", "isovfy", "7z", "bsdtar", "dumpet", "python3");
    }

    static ScratchDir* scratch_;
};

ScratchDir* ISOPeerTools::scratch_ = nullptr;

TEST_P(ISOPeerTools, ReadersAcceptTheImage)
{
    const Variant& v = GetParam();
    const std::string iso = scratch_->Path(std::string(v.name) + ".iso");
    std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
    isotest::AddFolder(root.get(), scratch_->Path("src"));
    FileSysImage image;
    LayOutISOSession(root.get(), MakeParams(v, scratch_->Path("")), 0, image, isotest::MakeLocalFileItem);
    ASSERT_TRUE(isotest::WriteImageFile(image, iso));

    // ECMA-119 structure: path tables, record order and lengths, SUSP.
    auto r = qlntest::RunPythonFile(QLN_SOURCE_DIR "/filesystems/tests/iso9660_check.py", {iso});
    EXPECT_EQ(r.status, 0) << r.Output();

    // Names and sizes as xorriso reads them: Rock Ridge first, then Joliet.
    std::map<std::string, std::uint64_t> own, joliet, plain;
    Expected(root.get(), "", Names::kOwn, own);
    Expected(root.get(), "", Names::kJoliet, joliet);
    Expected(root.get(), "", Names::kISO, plain);
    const auto& primary = (v.rockRidge || v.joliet) ? own : plain;
    // No warnings either; a hidden El Torito image (not in the tree) is the
    // one libisofs always warns about.
    r = RunTool({"xorriso", "-return_with", "WARNING", "32", "-indev", iso, "-find", "/", "-exec", "lsdl", "--"});
    EXPECT_EQ(r.status, v.boot != 0 && qlntest::Contains(r.Output(), "hidden El-Torito image") ? 32 : 0) << r.Output();
    auto listed = ListedSizes(r.Output());
    listed.erase("/");
    EXPECT_EQ(listed, primary);
    const std::string big = (v.rockRidge || v.joliet) ? "/big.bin" : "/BIG.BIN";
    EXPECT_EQ(listed[big], kBigSize);
    r = RunTool({"xorriso", "-read_fs", "norock", "-indev", iso, "-find", "/", "-exec", "lsdl", "--"});
    listed = ListedSizes(r.Output());
    listed.erase("/");
    EXPECT_EQ(listed, v.joliet ? joliet : plain);

    r = RunTool({"xorriso", "-indev", iso, "-pvd_info"});
    EXPECT_TRUE(qlntest::Contains(r.Output(), "Volume Id    : QUILLON_TEST")) << r.Output();
    EXPECT_TRUE(qlntest::Contains(r.Output(), "Publisher Id : THE PUBLISHER")) << r.Output();
    EXPECT_TRUE(qlntest::Contains(r.Output(), "App Id       : QUILLON TESTS")) << r.Output();
    EXPECT_TRUE(qlntest::Contains(r.Output(), "System Id    : LINUX")) << r.Output();
    EXPECT_TRUE(qlntest::Contains(r.Output(), "Expir. Time  : 0000000000000000")) << r.Output();

    // The big file is three extents, 0xFFFFF sectors apart.
    r = RunTool({"xorriso", "-indev", iso, "-find", big, "-exec", "report_lba", "--"});
    std::smatch m;
    std::vector<std::uint64_t> starts;
    std::istringstream lines(r.Output());
    for (std::string l; std::getline(lines, l);)
        if (std::regex_search(l, m, std::regex(R"(File data lba:\s+(\d+)\s+,\s+(\d+)\s+,)")))
            starts.push_back(std::stoull(m[2]));
    ASSERT_EQ(starts.size(), 3u) << r.Output();
    EXPECT_EQ(starts[1] - starts[0], 0xFFFFFu);
    EXPECT_EQ(starts[2] - starts[1], 0xFFFFFu);

    // Extraction gives back the source (under the ISO names for a plain disc).
    const std::string out = scratch_->Path(std::string(v.name) + "_out");
    r = RunTool({"osirrox", "-osirrox", "on:sparse=1m", "-indev", iso, "-extract", "/", out});
    ASSERT_EQ(r.status, 0) << r.Output();
    std::string reference = scratch_->Path("src");
    if (!v.joliet && !v.rockRidge) {
        reference = scratch_->Path("mapped");
        LinkMapped(root.get(), reference);
    }
    r = qlntest::DiffTrees(reference, out);
    EXPECT_EQ(r.status, 0) << r.Output();
    qlntest::RemoveTree(out);
    qlntest::RemoveTree(scratch_->Path("mapped"));

    r = RunTool({"isoinfo", "-d", "-i", iso});
    EXPECT_TRUE(qlntest::Contains(r.Output(), "Volume id: QUILLON_TEST")) << r.Output();
    EXPECT_EQ(qlntest::Contains(r.Output(), "Joliet with UCS level 1 found"), v.joliet) << r.Output();
    EXPECT_EQ(qlntest::Contains(r.Output(), "Rock Ridge signatures version 1 found"), v.rockRidge) << r.Output();
    EXPECT_EQ(qlntest::Contains(r.Output(), "Bootid 88 (bootable)"), v.boot != 0) << r.Output();
    r = RunTool({"isoinfo", "-l", "-i", iso});
    EXPECT_TRUE(r.status == 0 && qlntest::Contains(r.Output(), "README.TXT")) << r.Output();
    if (v.joliet) {
        r = RunTool({"isoinfo", "-l", "-J", "-i", iso});
        EXPECT_TRUE(r.status == 0 && qlntest::Contains(r.Output(), " readme.txt")) << r.Output();
    }
    if (v.rockRidge) {
        r = RunTool({"isoinfo", "-l", "-R", "-i", iso});
        EXPECT_TRUE(r.status == 0 && qlntest::Contains(r.Output(), "-r-xr-xr-x") &&
                    qlntest::Contains(r.Output(), " readme.txt"))
                << r.Output();
    }

    // isovfy knows no multi-extent files: the big file's records are its only
    // complaint (it flags xorriso's own multi-extent images the same way).
    r = RunTool({"isovfy", iso});
    std::istringstream vfy(r.Output());
    for (std::string l; std::getline(vfy, l);) {
        if (l.empty() || qlntest::Contains(l, "Root at extent") || l == "[0 0]" || l == "No errors found")
            continue;
        EXPECT_TRUE(qlntest::Contains(l, "Flags=(80)")) << l;
    }

    r = RunTool({"7z", "t", iso});
    EXPECT_TRUE(qlntest::Contains(r.Output(), "Everything is Ok")) << r.Output();
    r = RunTool({"bsdtar", "-tf", iso});
    EXPECT_EQ(r.status, 0) << r.Output();
    EXPECT_EQ(qlntest::Contains(r.Output(), "docs/Ордер/файл.txt"), v.joliet || v.rockRidge) << r.Output();
    r = RunTool({"bsdtar", "--options", "!rockridge", "-tf", iso});
    EXPECT_EQ(r.status, 0) << r.Output();
    EXPECT_EQ(qlntest::Contains(r.Output(), "Größe – ünïcødé.txt"), v.joliet) << r.Output();
    EXPECT_EQ(qlntest::Contains(r.Output(), "MANY/ENTRY_NUMBER_0_WITH_A_FAIRLY_LO"), !v.joliet) << r.Output();

    if (v.boot != 0) {
        r = RunTool({"xorriso", "-indev", iso, "-report_el_torito", "plain"});
        EXPECT_TRUE(std::regex_search(
                r.Output(), std::regex(v.boot == 1 ? R"(boot img :\s+1\s+BIOS\s+y\s+none\s+0x07c0\s+0x00\s+4\s)"
                                                   : R"(boot img :\s+1\s+BIOS\s+y\s+fd1.4\s+0x07c0\s+0x00\s+1\s)")))
                << r.Output();
        r = RunTool({"dumpet", "-i", iso});
        EXPECT_TRUE(qlntest::Contains(r.Output(), "Entry is bootable")) << r.Output();
        EXPECT_TRUE(
                qlntest::Contains(r.Output(), v.boot == 1 ? "Load Sectors: 4 (0x0004)" : "Load Sectors: 1 (0x0001)"))
                << r.Output();
        EXPECT_TRUE(qlntest::Contains(r.Output(), v.boot == 1 ? "no emulation" : "1.44MB floppy diskette emulation"))
                << r.Output();
        EXPECT_FALSE(qlntest::Contains(r.Output(), "incorrect")) << r.Output();
        const std::string inside = v.boot == 1 ? "[BOOT]/Boot-NoEmul.img" : "[BOOT]/Boot-1.44M.img";
        const std::string source = scratch_->Path(v.boot == 1 ? "noemul.img" : "floppy.img");
        r = RunTool({"7z", "e", "-so", iso, inside});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == ScratchDir::ReadAll(source)) << "the boot image 7z extracts differs from " << source;
    }
    unlink(iso.c_str());
}

INSTANTIATE_TEST_SUITE_P(Variants, ISOPeerTools, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The same image written through the DVD image recorder, as a burn sends it
// (WRITE (10) commands from the burn items' readers), equals the image
// written sector by sector from the sector image.
TEST(ISORecorderImage, RecorderWritesTheSectorImageByteForByte)
{
    QLN_REQUIRE_TOOLS("cmp", "isovfy");
    ScratchDir scratch;
    MakeFixture(scratch.Path("src"), false);
    Put(scratch.Path("noemul.img"), std::string(2048, '\xEB'));
    std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
    isotest::AddFolder(root.get(), scratch.Path("src"));
    FileSysImage image;
    LayOutISOSession(root.get(), MakeParams(kVariants[3], scratch.Path("")), 0, image, isotest::MakeLocalFileItem);

    const std::string direct = scratch.Path("direct.iso"), burned = scratch.Path("burned.iso");
    ASSERT_TRUE(isotest::WriteImageFile(image, direct));
    {
        DrvLib::DVDImageDevice recorder(KString(burned.c_str()), true);
        ASSERT_TRUE(isotest::BurnImage(image, recorder));
        // Reading back through the recorder gives the written sectors.
        std::vector<std::uint8_t> pvd(2048);
        DrvLib::CommandBuffer buffer(pvd.data(), 2048);
        ASSERT_TRUE(recorder.Read10(16, 1, &buffer));
        EXPECT_EQ(std::string(pvd.begin() + 1, pvd.begin() + 6), "CD001");
    }
    auto r = RunTool({"cmp", direct, burned});
    EXPECT_EQ(r.status, 0) << r.Output();
    r = RunTool({"isovfy", burned});
    EXPECT_TRUE(qlntest::Contains(r.Output(), "No errors found")) << r.Output();
}

// Directory records and Rock Ridge time stamps share one time base: under a
// zone far from UTC both readings show the same time.
TEST(ISOTimeBase, RockRidgeStampsAndRecordDatesAgree)
{
    QLN_REQUIRE_TOOLS("xorriso");
    ScratchDir scratch;
    mkdir(scratch.Path("src").c_str(), 0755);
    Put(scratch.Path("src/file.txt"), "x");
    std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
    isotest::AddFolder(root.get(), scratch.Path("src"));
    // A day ago, so that listings show hours and minutes.
    const std::int64_t stamp = (KTime::Now().GetTime() - 86400) / 60 * 60;
    root->FindFile(KString("file.txt"))->SetTimes(FSTimes(stamp, stamp, stamp));
    char expected[64];
    const time_t t = static_cast<time_t>(stamp);
    struct tm utc {};
    gmtime_r(&t, &utc);
    strftime(expected, sizeof expected, "%b %e %H:%M '/file.txt'", &utc);

    const char* oldTz = getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    ISOImageParams p;
    p.joliet = 1;
    p.rockRidge = 1;
    FileSysImage image;
    LayOutISOSession(root.get(), p, 0, image, isotest::MakeLocalFileItem);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    const std::string iso = scratch.Path("t.iso");
    ASSERT_TRUE(isotest::WriteImageFile(image, iso));
    auto rr = RunTool({"env", "TZ=UTC", "xorriso", "-indev", iso, "-find", "/file.txt", "-exec", "lsdl", "--"});
    auto joliet = RunTool({"env", "TZ=UTC", "xorriso", "-read_fs", "norock", "-indev", iso, "-find", "/file.txt",
                           "-exec", "lsdl", "--"});
    EXPECT_TRUE(qlntest::Contains(rr.Output(), expected)) << expected << "\n" << rr.Output();
    EXPECT_TRUE(qlntest::Contains(joliet.Output(), expected)) << expected << "\n" << joliet.Output();
}

}  // namespace
