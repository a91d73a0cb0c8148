// The ISO 9660 session importer on damaged and hostile images: an image
// made by xorriso, patched byte by byte. Every reading either gives a tree
// or throws KException with a result code; none crashes, hangs or lets a
// disc name escape the tree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tests/ImportTestSupport.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "foundation/KException.h"
#include "testing/devices/ImageDiscRig.h"

namespace {

using FileSys::Directory;
using FileSys::ISOLib::ISOSessionReader;
using importtest::Listing;
using Image = std::vector<std::uint8_t>;
using importtest::kBoot;
using importtest::kJoliet;
using importtest::kPlain;
using importtest::kRockRidge;
using importtest::kSector;
using importtest::ReadFn;

class ISOImportDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("xorriso");
        importtest::LetterFile(scratch, "src/a.txt", 6);
        importtest::LetterFile(scratch, "src/ab", 2);
        importtest::LetterFile(scratch, "src/sub/b.bin", 5000);
        importtest::LetterFile(scratch, "src/sub/deeper/c.txt", 1);
        const std::string path = scratch.Path("x.iso");
        importtest::RunChecked({"xorriso", "-as", "mkisofs", "-R", "-J", "-o", path, scratch.Path("src")});
        image = ScratchDir::ReadBytes(path);
        ASSERT_GT(image.size(), 20 * kSector);
        root = importtest::RootExtent(image);
    }

    std::size_t Record(std::uint32_t dir, const std::string& id)
    {
        const std::size_t at = importtest::FindRecord(image, dir, id);
        EXPECT_NE(at, 0u) << id;
        return at;
    }

    // The system-use entry with the signature inside the record at offset.
    std::size_t Entry(std::size_t record, const char* signature)
    {
        const std::size_t idLength = image[record + 32];
        std::size_t at = record + 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
        const std::size_t end = record + image[record];
        while (at + 4 <= end && image[at + 2] >= 4) {
            if (image[at] == signature[0] && image[at + 1] == signature[1])
                return at;
            at += image[at + 2];
        }
        ADD_FAILURE() << "no " << signature << " entry";
        return record;
    }

    ScratchDir scratch;
    Image image;
    std::uint32_t root = 0;
};

struct Outcome {
    bool threw = false;
    int code = 0;  // of the exception, else the reader's GetReadResult
    std::unique_ptr<Directory> tree;
};

Outcome ReadWith(const Image& image, const ReadFn& read)
{
    qlntest::ImageDiscRig rig;
    rig.Insert(image);
    Outcome out;
    try {
        ISOSessionReader reader(&rig.Device(), 1);
        out.tree = read(reader);
        out.code = reader.GetReadResult();
    } catch (const KException& e) {
        out.threw = true;
        out.code = e.GetCode();
    }
    return out;
}

TEST_F(ISOImportDamageTest, TruncatedImagesGiveTheReadErrorCode)
{
    // Cut inside the descriptors: the Joliet descriptor at 17 does not read.
    const Image descriptors(image.begin(), image.begin() + 17 * kSector);
    const Outcome joliet = ReadWith(descriptors, kJoliet);
    EXPECT_TRUE(joliet.threw);
    EXPECT_NE(joliet.code, 0);
    EXPECT_EQ(joliet.tree, nullptr);

    // The track ends before the root directory, which is left out (and the
    // Rock Ridge reading cannot tell whether Rock Ridge is there).
    const Image directories(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(root * kSector));
    const struct {
        const Image& cut;
        ReadFn read;
    } emptyTrees[] = {{descriptors, kPlain}, {directories, kPlain}, {directories, kJoliet}};
    for (const auto& c : emptyTrees) {
        const Outcome o = ReadWith(c.cut, c.read);
        EXPECT_FALSE(o.threw);
        ASSERT_NE(o.tree, nullptr);
        EXPECT_EQ(o.tree->GetChildCount(), 0u);
    }
    for (const Image* cut : {&descriptors, &directories})
        EXPECT_EQ(ReadWith(*cut, kRockRidge).tree, nullptr);
}

TEST_F(ISOImportDamageTest, UnreadableDirectoryGivesTheReadErrorCodeAndKeepsTheRest)
{
    // The track holds the whole image but sub's sector does not read.
    const std::uint32_t sub = importtest::LE32(image, Record(root, "SUB") + 2);
    const std::uint32_t sectors = static_cast<std::uint32_t>(image.size() / kSector);
    qlntest::ImageDiscRig rig;
    rig.Insert(image);
    rig.Recorder().GetMedium()->SetBacking([this, sub, sectors](std::int32_t lba, std::uint8_t* out) {
        if (lba < 0 || std::uint32_t(lba) >= sectors || std::uint32_t(lba) == sub)
            return false;
        std::copy_n(image.data() + std::size_t(lba) * kSector, kSector, out);
        return true;
    });
    ISOSessionReader reader(&rig.Device(), 1);
    for (const ReadFn& read : {kRockRidge, kPlain}) {
        const std::unique_ptr<Directory> tree = read(reader);
        ASSERT_NE(tree, nullptr);
        EXPECT_NE(reader.GetReadResult(), 0);
        EXPECT_EQ(importtest::ListTree(*tree).size(), 3u);  // the two files and the empty sub
    }
}

TEST_F(ISOImportDamageTest, DirectoryLoopsEndAtTheRepeatedExtent)
{
    // sub points back at the root, and sub/deeper at sub, in the ISO 9660
    // tree that the Rock Ridge reading shares.
    const std::size_t sub = Record(root, "SUB");
    const std::uint32_t subExtent = importtest::LE32(image, sub + 2);
    importtest::PutBoth32(image, Record(subExtent, "DEEPER") + 2, subExtent);
    Image rootLoop = image;
    importtest::PutBoth32(rootLoop, sub + 2, root);

    Outcome o = ReadWith(image, kRockRidge);
    ASSERT_NE(o.tree, nullptr);
    Listing tree = importtest::ListTree(*o.tree);
    EXPECT_TRUE(tree.at("/sub/deeper").directory);
    EXPECT_EQ(tree.count("/sub/deeper/b.bin"), 0u);
    EXPECT_EQ(tree.count("/sub/b.bin"), 1u);
    EXPECT_EQ(o.tree->FindByPath(KString("\\sub\\deeper"))->GetAttribute(FileSys::AttrKeys::DirectoryAllocAttr),
              nullptr);

    o = ReadWith(rootLoop, kPlain);
    ASSERT_NE(o.tree, nullptr);
    tree = importtest::ListTree(*o.tree);
    EXPECT_EQ(tree.count("/SUB"), 1u);
    EXPECT_EQ(tree.count("/SUB/A.TXT"), 0u);
    EXPECT_EQ(tree.count("/A.TXT"), 1u);
}

TEST_F(ISOImportDamageTest, DamagedRecordsEndTheirSector)
{
    struct Case {
        const char* name;
        std::function<void(Image&, std::size_t record)> patch;
    } cases[] = {
            {"identifier longer than the record", [](Image& b, std::size_t r) { b[r + 32] = 200; }},
            {"length below the fixed part", [](Image& b, std::size_t r) { b[r] = 20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image damaged = image;
        // The last record of the root ("SUB" sorts after the files).
        c.patch(damaged, Record(root, "SUB"));
        for (const ReadFn& read : {kRockRidge, kPlain}) {
            const Outcome o = ReadWith(damaged, read);
            ASSERT_FALSE(o.threw) << o.code;
            ASSERT_NE(o.tree, nullptr);
            const Listing tree = importtest::ListTree(*o.tree);
            EXPECT_EQ(tree.size(), 2u);  // the two files before it
        }
    }
}

TEST_F(ISOImportDamageTest, DirectoryOutsideTheVolumeIsLeftEmpty)
{
    importtest::PutBoth32(image, Record(root, "SUB") + 2, 0xFFFFFF00u);
    for (const ReadFn& read : {kRockRidge, kPlain}) {
        const Outcome o = ReadWith(image, read);
        ASSERT_NE(o.tree, nullptr);
        const Listing tree = importtest::ListTree(*o.tree);
        EXPECT_EQ(tree.size(), 3u);
    }
}

TEST_F(ISOImportDamageTest, ContinuationLoopsAreFollowedOnce)
{
    // The root's "." record continues in an area whose first entry is made
    // a CE entry pointing at that same area.
    const std::size_t ce = Entry(std::size_t(root) * kSector, "CE");
    const std::uint32_t block = importtest::LE32(image, ce + 4);
    const std::uint32_t offset = importtest::LE32(image, ce + 12);
    const std::uint32_t length = importtest::LE32(image, ce + 20);
    ASSERT_GE(length, 28u);
    std::memcpy(image.data() + std::size_t(block) * kSector + offset, image.data() + ce, 28);
    const Outcome o = ReadWith(image, kRockRidge);
    ASSERT_FALSE(o.threw) << o.code;
    ASSERT_NE(o.tree, nullptr);
    EXPECT_EQ(importtest::ListTree(*o.tree).size(), 6u);

    // Every record's area continuing into the next sector's loop.
    qlntest::ImageDiscRig rig;
    rig.Insert(image);
    ISOSessionReader reader(&rig.Device(), 1);
    std::vector<std::uint8_t> area;
    ASSERT_TRUE(reader.ReadSystemUseArea(root, 0, area));
    EXPECT_LT(area.size(), std::size_t{2} * 1024 * 64);
}

TEST_F(ISOImportDamageTest, DiscNamesCannotLeaveTheirFolder)
{
    // Rock Ridge names "a/b.t" and ".." (in place of "a.txt" and "ab"),
    // and a Joliet name with a backslash.
    const std::size_t a = Entry(Record(root, "A.TXT;1"), "NM");
    ASSERT_EQ(image[a + 2], 5 + 5);
    std::memcpy(image.data() + a + 5, "a/b.t", 5);
    const std::size_t ab = Entry(Record(root, "AB.;1"), "NM");
    ASSERT_EQ(image[ab + 2], 5 + 2);
    std::memcpy(image.data() + ab + 5, "..", 2);

    Outcome o = ReadWith(image, kRockRidge);
    ASSERT_NE(o.tree, nullptr);
    Listing tree = importtest::ListTree(*o.tree);
    EXPECT_EQ(tree.count("/a_b.t"), 1u);
    EXPECT_EQ(tree.size(), 5u);  // ".." is left out
    for (const auto& [path, node] : tree)
        EXPECT_EQ(path.find("/.."), std::string::npos) << path;

    // The Joliet root is found through the supplementary descriptor at 17.
    const std::uint32_t jolietRoot = importtest::LE32(image, 17 * kSector + 158);
    const std::size_t base = std::size_t(jolietRoot) * kSector;
    std::size_t at = base;
    while (image[at] != 0 && !(image[at + 32] == 10 && image[at + 34] == 'a'))
        at += image[at];
    ASSERT_NE(image[at], 0) << "no Joliet record of a.txt";
    image[at + 34] = 0;
    image[at + 33] = 0;  // a NUL unit first
    image[at + 35] = 0;
    image[at + 36] = '\\';
    o = ReadWith(image, kJoliet);
    ASSERT_NE(o.tree, nullptr);
    tree = importtest::ListTree(*o.tree);
    EXPECT_EQ(tree.count("/__txt"), 1u);
}

TEST_F(ISOImportDamageTest, InvalidRecordingDateGivesTheDefaultTime)
{
    image[Record(root, "A.TXT;1") + 18 + 1] = 13;  // month 13
    const Outcome o = ReadWith(image, kPlain);
    ASSERT_NE(o.tree, nullptr);
    const FileSys::FSObject* a = o.tree->FindByPath(KString("\\A.TXT"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a->GetTimes(), FSTimes(86400, 86400, 86400));
    EXPECT_NE(o.tree->FindByPath(KString("\\AB."))->GetTimes()->modification, 86400);
}

TEST_F(ISOImportDamageTest, BootCatalogOutsideTheDiscThrows)
{
    const std::string path = scratch.Path("boot.iso");
    importtest::RunChecked(
            {"xorriso", "-as", "mkisofs", "-R", "-b", "a.txt", "-no-emul-boot", "-o", path, scratch.Path("src")});
    Image boot = ScratchDir::ReadBytes(path);
    const std::uint32_t far = 0x00FFFFFF;  // little-endian only (El Torito 2.0)
    std::memcpy(boot.data() + 17 * kSector + 71, &far, 4);
    const Outcome o = ReadWith(boot, kBoot);
    EXPECT_TRUE(o.threw);
    EXPECT_NE(o.code, 0);
}

}  // namespace
