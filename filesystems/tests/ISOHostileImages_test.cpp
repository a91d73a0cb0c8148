// The ISO 9660 session importer on images built to ask for unbounded work:
// each shape is written by hostile_iso.py (its command is in MakeImage) and
// read through the emulated recorder. Every reading must end within the work
// bound stated by its test, measured by the reader's work counters and by
// the READ (10) commands the recorder received, and keep the good entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tests/ImportTestSupport.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageDiscRig.h"

namespace {

using FileSys::Directory;
using FileSys::ISOLib::ISOSessionReader;
using importtest::Listing;
using Image = std::vector<std::uint8_t>;
using importtest::kPlain;
using importtest::kRockRidge;
using importtest::kSector;
using importtest::ReadFn;

// The sectors the readings asked of the drive with READ (10).
std::uint64_t SectorsAsked(qlntest::ImageDiscRig& rig)
{
    std::uint64_t sectors = 0;
    for (const Testing::LoggedCommand& c : rig.Recorder().GetLog())
        if (!c.cdb.empty() && c.cdb[0] == 0x28)
            sectors += c.transferLength / kSector;
    return sectors;
}

// One reading of an image and what it took.
struct Reading {
    std::unique_ptr<Directory> root;
    Listing tree;
    int result = -1;
    DrvLib::ISOReadWork work;
    std::uint64_t asked = 0;  // sectors asked of the drive
};

// unreadable: a sector of the image that does not read (-1: none).
Reading Read(const Image& image, const ReadFn& read, const DrvLib::ISOReadLimits& limits = {},
             std::int32_t unreadable = -1)
{
    qlntest::ImageDiscRig rig;
    rig.Insert(image);
    if (unreadable >= 0) {
        const auto sectors = static_cast<std::int32_t>(image.size() / kSector);
        rig.Recorder().GetMedium()->SetBacking([&image, sectors, unreadable](std::int32_t lba, std::uint8_t* out) {
            if (lba < 0 || lba >= sectors || lba == unreadable)
                return false;
            std::copy_n(image.data() + std::size_t(lba) * kSector, kSector, out);
            return true;
        });
    }
    ISOSessionReader reader(&rig.Device(), 1, limits);
    Reading out;
    out.root = read(reader);
    EXPECT_NE(out.root, nullptr);
    if (out.root)
        out.tree = importtest::ListTree(*out.root);
    out.result = reader.GetReadResult();
    out.work = reader.GetWork();
    out.asked = SectorsAsked(rig);
    return out;
}

class ISOHostileImagesTest : public ::testing::Test {
protected:
    Image MakeImage(const std::string& shape)
    {
        const std::string path = scratch.Path(shape + ".iso");
        qlntest::RunToolOk({qlntest::Python(), QLN_SOURCE_DIR "/filesystems/tests/hostile_iso.py", shape, path});
        Image bytes = qlntest::ReadFileBytes(path);
        EXPECT_FALSE(bytes.empty()) << shape;
        return bytes;
    }

    ScratchDir scratch;
};

// The descriptors are looked for in sectors 16 to 36 by every reading.
constexpr std::uint64_t kDescriptorReads = 21;

TEST_F(ISOHostileImagesTest, OverlappingDirectoriesAreReadOnce)
{
    // 300 directories, each from its own sector to the end of the area: read
    // from every parent they would make 300 x 300 / 2 nodes.
    const Image image = MakeImage("overlap");
    const std::uint64_t imageSectors = image.size() / kSector;
    const Reading r = Read(image, kPlain);
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(r.result, Result::Success);

    // The root's own sectors hold every file and every directory once.
    EXPECT_EQ(r.tree.size(), 599u);
    EXPECT_EQ(r.tree.at("/F299").size, 299u);
    EXPECT_TRUE(r.tree.at("/D299").directory);
    EXPECT_EQ(r.root->FindByPath(KString("\\D1"))->GetAttribute(FileSys::AttrKeys::DirectoryAllocAttr), nullptr);

    // Bound: each sector is read once; nodes and records as the disc holds.
    EXPECT_LE(r.work.sectors, imageSectors);
    EXPECT_LE(r.work.records, 4 * 300u);
    EXPECT_LE(r.work.nodes, 600u);
    EXPECT_LE(r.asked, imageSectors + kDescriptorReads);
}

TEST_F(ISOHostileImagesTest, ManySameNamesAreNumberedPerName)
{
    const Image image = MakeImage("same-names");
    const Reading r = Read(image, kPlain);
    EXPECT_EQ(r.result, Result::Success);

    // Record k (size k) keeps the name, or gets the k-th prefix: all 5000
    // stay, in the order of their records.
    ASSERT_EQ(r.tree.size(), 5002u);
    EXPECT_EQ(r.tree.at("/SAME.TXT").size, 0u);
    EXPECT_EQ(r.tree.at("/New_SAME.TXT").size, 1u);
    EXPECT_EQ(r.tree.at("/New2_SAME.TXT").size, 2u);
    EXPECT_EQ(r.tree.at("/New4999_SAME.TXT").size, 4999u);
    EXPECT_EQ(r.tree.at("/GOOD.TXT").size, 1u);
    EXPECT_EQ(r.tree.at("/ZZZ.TXT").size, 2u);

    // Bound: one node per record, nothing read twice.
    EXPECT_EQ(r.work.nodes, 5002u);
    EXPECT_EQ(r.work.records, 5004u);
    EXPECT_EQ(r.work.sectors, image.size() / kSector - 20);
}

TEST_F(ISOHostileImagesTest, ContinuationChainsAcrossTheImageEndTheReading)
{
    // 400 records each start a chain of 64 one-sector areas: 32 of them per
    // record (the per-record bound) would be 12,800 reads of the whole chain.
    const Image image = MakeImage("ce-chains");
    const std::uint64_t imageSectors = image.size() / kSector;
    qlntest::ImageDiscRig rig;
    rig.Insert(image);
    ISOSessionReader reader(&rig.Device(), 1);
    const std::unique_ptr<Directory> root = reader.ReadRockRidgeTree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(reader.GetReadResult(), Result::ImportSessionError);

    const Listing tree = importtest::ListTree(*root);
    EXPECT_EQ(tree.count("/good1"), 1u);
    EXPECT_EQ(tree.count("/good2"), 1u);
    EXPECT_LT(tree.size(), 402u);

    // Bound: a reading takes at most twice the track's bytes of continuation
    // areas, each read charged with its sectors: no more than twice the
    // image's sectors besides the directory.
    EXPECT_LE(reader.GetWork().continuationBytes, 2 * image.size());
    EXPECT_LE(SectorsAsked(rig), 3 * imageSectors + kDescriptorReads);
    EXPECT_LE(reader.GetWork().nodes, 402u);

    // The budget is the image's: a later reading ends at once.
    rig.Recorder().ClearLog();
    const std::unique_ptr<Directory> plain = reader.ReadISOTree();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(reader.GetReadResult(), Result::ImportSessionError);
    EXPECT_EQ(plain->GetChildCount(), 0u);
    EXPECT_LE(SectorsAsked(rig), kDescriptorReads);
}

TEST_F(ISOHostileImagesTest, BudgetLimitsEndTheReadingWithWhatItRead)
{
    const Image image = MakeImage("same-names");
    struct Case {
        const char* name;
        DrvLib::ISOReadLimits limits;
    };
    Case cases[] = {{"sectors", {}}, {"records", {}}, {"nodes", {}}};
    cases[0].limits.sectors = 40;  // the first READ (10) of 32 sectors, not the second
    cases[1].limits.records = 100;
    cases[2].limits.nodes = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = Read(image, kPlain, c.limits);
        EXPECT_EQ(r.result, Result::ImportSessionError);
        EXPECT_EQ(r.tree.count("/GOOD.TXT"), 1u);
        EXPECT_EQ(r.tree.count("/ZZZ.TXT"), 0u);
        EXPECT_LE(r.work.sectors, c.limits.sectors);
        EXPECT_LE(r.work.records, c.limits.records);
        EXPECT_LE(r.work.nodes, c.limits.nodes);
    }
}

TEST_F(ISOHostileImagesTest, DirectoryLengthsStopAtTheTrack)
{
    // A 4 GiB directory in a track of 22 sectors, with a volume space size
    // of FFFFFFFFh: it would be two million reads.
    const Reading r = Read(MakeImage("long-dir"), kPlain);
    EXPECT_EQ(r.result, Result::Success);
    EXPECT_EQ(r.tree.size(), 2u);
    EXPECT_EQ(r.tree.count("/A.TXT"), 1u);
    EXPECT_TRUE(r.tree.at("/BIG").directory);
    EXPECT_LE(r.asked, 1 + kDescriptorReads);
}

TEST_F(ISOHostileImagesTest, UnreadableDirectorySectorKeepsTheRest)
{
    // The root's second sector (21) does not read: its third is left out with
    // it, the first and the subdirectory are kept.
    const Reading r = Read(MakeImage("three-sectors"), kPlain, {}, 21);
    EXPECT_NE(r.result, Result::Success);
    EXPECT_NE(r.result, Result::ImportSessionError);
    EXPECT_EQ(r.tree.size(), 3u);
    EXPECT_EQ(r.tree.count("/A.TXT"), 1u);
    EXPECT_EQ(r.tree.count("/SUB/B.TXT"), 1u);
    EXPECT_LE(r.asked, 3 + 3 + 1 + kDescriptorReads);
}

}  // namespace
