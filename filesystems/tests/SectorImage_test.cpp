// Sector images: the session image with head, items and tail, the sparse
// whole-disc image with its parts, and reading them back through burn items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filesystems/image/FileSysImage.h"
#include "filesystems/image/FileSysImage2.h"
#include "filesystems/image/FileSysItem2.h"
#include "filesystems/tests/TreeTestSupport.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/ISOTestSupport.h"

using isotest::SectorAt;
using treetest::CountingItem;

namespace {

// All 2048 bytes carry the value, so a check of any single byte tells which write a sector came
// from. Some tests also use Filled(0) as a scratch buffer to read into.
SectorPtr Filled(std::uint8_t value)
{
    SectorPtr sector = MakeSector();
    sector->fill(value);
    return sector;
}

// Runs f and answers the text of the KException Result::GeneralError (4) it
// throws ("<none>" when it throws nothing).
template <class F>
std::string FailureText(F&& f)
{
    // An empty answer still means that f threw: callers compare with "" for exceptions that carry
    // no text. An exception of another type is not caught here and fails the test.
    try {
        f();
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::GeneralError);
        return e.GetMessage().ToUtf8();
    }
    return "<none>";
}

// Every byte an item's reader delivers.
std::vector<std::uint8_t> ReadAll(IBurnItem& item)
{
    // The loop ends on 0 (end of data) and on a negative count (read error) alike, so callers
    // check the size of the result before they index into it.
    std::unique_ptr<IReader> reader(item.CreateReader(0));
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(3 * kImageSectorSize);
    for (;;) {
        std::int32_t n = reader->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    return bytes;
}

using Parts = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The second number of each pair is a sector count, not an end: {64, 32} covers LBA 64 to 95. The
// order is that of GetParts, which the tests expect to be ascending by start.
Parts PartRanges(const FileSysImage2& image)
{
    Parts ranges;
    for (const auto& part : image.GetParts())
        ranges.emplace_back(part->GetStart(), part->SectorCount());
    return ranges;
}

}  // namespace

TEST(DiscImage, GrowsWithHolesAndGuardsOccupiedSectors)
{
    // The second argument is the granularity by which the image grows. A write at LBA 5 needs 6
    // sectors, which gives 8, so LBA 6 and 7 are contained although nothing was written there.
    DiscImage image(0, 4);
    image.Write(5, Filled(1), false);
    EXPECT_EQ(image.SectorCount(), 8u);  // 6 rounded up to the granularity
    EXPECT_FALSE(image.HasSector(4));
    EXPECT_EQ(SectorAt(image, 5)[0], 1);
    // Asking beyond the size is allowed and answers false; it neither grows the image nor throws.
    EXPECT_FALSE(image.HasSector(100));
    EXPECT_TRUE(image.Contains(7));
    EXPECT_FALSE(image.Contains(8));

    EXPECT_EQ(FailureText([&] { image.Write(5, Filled(2), false); }), "Sector allocation conflict");
    EXPECT_EQ(SectorAt(image, 5)[0], 1);
    image.Write(5, Filled(3), true);
    EXPECT_EQ(SectorAt(image, 5)[0], 3);
    image.Write(5, nullptr, true);  // back to a hole
    EXPECT_FALSE(image.HasSector(5));
    // Holding this LBA would take a count of 4294967296 sectors, one more than 32 bits can
    // express.
    EXPECT_EQ(FailureText([&] { image.Write(0xFFFFFFFF, Filled(1), false); }), "Logical block address is out of range");
    image.Clear();
    EXPECT_EQ(image.SectorCount(), 0u);
}

// Sectors are stored without their trailing zeros: every length reads back
// whole, zeros inside a sector included, and an overwrite may grow or shrink
// what a sector uses.
TEST(DiscImage, SectorsOfEveryUsedLengthReadBackWhole)
{
    // 100 sectors cycle through these eight lengths, so sector 0 is all zeros and sector 7 is used
    // to its last byte.
    const std::uint32_t lengths[] = {0, 1, 7, 8, 9, 200, 2047, 2048};
    DiscImage image;
    std::vector<SectorData> written;
    for (std::uint32_t i = 0; i < 100; ++i) {
        SectorData sector{};
        const std::uint32_t used = lengths[i % std::size(lengths)];
        for (std::uint32_t b = 0; b < used; ++b)
            sector[b] = b % 5 == 0 ? 0 : static_cast<std::uint8_t>(i + b);
        // The last used byte must not be zero, or the used length would be shorter than intended:
        // with a length of 1 the loop above writes just b = 0, which is a zero.
        if (used != 0)
            sector[used - 1] = 0xA5;
        image.WriteCopy(i, sector.data(), false);
        written.push_back(sector);
    }
    auto check = [&] {
        SectorData got;
        for (std::uint32_t i = 0; i < written.size(); ++i) {
            // The fill shows whether ReadSector clears the bytes behind the used length: any it
            // left alone would still be 0xEE. The true result also holds for all-zero sectors,
            // which count as present and not as holes.
            got.fill(0xEE);
            EXPECT_TRUE(image.ReadSector(i, got.data())) << i;
            EXPECT_TRUE(got == written[i]) << i;
        }
    };
    check();
    // Each swap exchanges neighbours of different length. Sector 1 grows from 1 to 7 used bytes
    // and sector 2 shrinks from 7 to 1. The swaps at 6 and 7 chain: sector 7 first takes the
    // 2047-byte content, then passes it to sector 8 and becomes all zeros.
    for (std::uint32_t i : {1u, 6u, 7u, 50u}) {
        std::swap(written[i], written[i + 1]);
        image.WriteCopy(i, written[i].data(), true);
        image.WriteCopy(i + 1, written[i + 1].data(), true);
    }
    check();
    SectorData hole;
    hole.fill(0xEE);
    // For an absent sector the result is false, yet the buffer is still overwritten with zeros, so
    // a caller that ignores the result reads a hole as zeros.
    EXPECT_FALSE(image.ReadSector(100, hole.data()));
    EXPECT_TRUE(hole == SectorData{});
}

// A source's sectors: each filled with its index from the range's start.
class IndexSource : public ISectorSource {
public:
    // The image owns the source, so the read counter lives outside it and has to outlive the
    // image.
    IndexSource(std::uint32_t count, int* reads) : count_(count), reads_(reads) {}
    std::uint32_t SectorCount() const override { return count_; }
    void ReadSector(std::uint32_t index, std::uint8_t* out) override
    {
        ++*reads_;
        // The fill is index + 1, so that even the first sector of a range differs from a hole,
        // which reads as zeros.
        std::memset(out, static_cast<int>(index + 1), kImageSectorSize);
    }

private:
    std::uint32_t count_;
    int* reads_;
};

// A source backs a range: its sectors are present and made on each read, a
// write over one is a conflict unless it overwrites (the stored sector then
// comes first), and a source over a present sector is refused.
TEST(DiscImage, SourcedRangesAreMadeWhenRead)
{
    // Declared before the image, and so destroyed after it, because the attached sources keep a
    // pointer to it.
    int reads = 0;
    FileSysImage image;
    image.SetBegin(100);
    image.Write(105, Filled(5), false);
    // The range would cover 104 to 106 and meet the stored sector 105. One present sector is
    // enough to refuse the whole range.
    EXPECT_EQ(FailureText([&] { image.AttachSource(104, std::make_unique<IndexSource>(3, &reads)); }),
              "Sector allocation conflict");
    // The range ends at 113, which needs 14 sectors from 100 on. The count stays at 16, the size
    // of the system area; the next range ends at 117 and raises it to 18.
    image.AttachSource(110, std::make_unique<IndexSource>(4, &reads));
    EXPECT_EQ(image.HeadSectorCount(), 16u);
    image.AttachSource(116, std::make_unique<IndexSource>(2, &reads));
    EXPECT_EQ(image.HeadSectorCount(), 18u);  // grown to hold the range
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(image.HasSector(110));
    EXPECT_TRUE(image.HasSector(113));
    EXPECT_FALSE(image.HasSector(114));
    EXPECT_EQ(SectorAt(image, 112)[2047], 3);
    EXPECT_EQ(SectorAt(image, 117)[0], 2);
    // One read each for 112 and 117. The HasSector calls before them made no sector, and the
    // stored sector 105 below does not touch a source either.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(SectorAt(image, 105)[0], 5);
    EXPECT_EQ(reads, 2);

    EXPECT_EQ(FailureText([&] { image.Write(111, Filled(9), false); }), "Sector allocation conflict");
    image.Write(111, Filled(9), true);
    EXPECT_EQ(SectorAt(image, 111)[0], 9);
    EXPECT_EQ(reads, 2);

    // Read through the head item as a burn reads it.
    std::unique_ptr<IBurnItem> head(CreateFileSysItem2(&image, 110, 4));
    // The four sectors come out as 1, 9, 3 and 4: the stored overwrite at 111 replaces index 1 and
    // the source makes the others.
    const std::vector<std::uint8_t> bytes = ReadAll(*head);
    ASSERT_EQ(bytes.size(), 4 * kImageSectorSize);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[kImageSectorSize], 9);
    EXPECT_EQ(bytes[3 * kImageSectorSize + 7], 4);
    image.Reset();
    EXPECT_EQ(image.HeadSectorCount(), 0u);
}

TEST(FileSysImage, FreshImageHoldsTheSystemArea)
{
    FileSysImage image;
    image.SetBegin(1000);
    // Without an end there is no total count, though the head already spans the 16 sectors of the
    // system area, LBA 1000 to 1015.
    EXPECT_EQ(image.SectorCount(), IImage::kNotLaidOut);
    EXPECT_EQ(image.StartLba(), 1000u);
    EXPECT_FALSE(image.Contains(999));
    EXPECT_TRUE(image.Contains(1000));
    EXPECT_TRUE(image.Contains(1015));
    EXPECT_FALSE(image.Contains(1016));
    // Contains asks whether an LBA lies in the image's range, HasSector whether a sector was
    // stored there. Below the begin HasSector throws, while Contains just answers false.
    EXPECT_FALSE(image.HasSector(1003));
    EXPECT_EQ(FailureText([&] { image.HasSector(999); }), "Logical block address is out of range");
    EXPECT_EQ(FailureText([&] { image.Write(999, Filled(1), false); }), "Logical block address is out of range");
    // Without an end every LBA from begin on is head.
    image.Write(5000, Filled(9), false);
    // 5000 - 1000 + 1 sectors.
    EXPECT_EQ(image.HeadSectorCount(), 4001u);
    EXPECT_EQ(image.TailSectorCount(), 0u);
}

TEST(FileSysImage, WritesGoToHeadOrTailAndConflictsAreRefused)
{
    FileSysImage image;
    image.SetBegin(100);
    image.Write(116, Filled(1), false);
    EXPECT_EQ(FailureText([&] { image.Write(116, Filled(2), false); }), "Sector allocation conflict");
    EXPECT_EQ(SectorAt(image, 116)[0], 1);
    image.Write(116, Filled(2), true);
    EXPECT_EQ(SectorAt(image, 116)[0], 2);

    // ReserveHead answers the resulting head size and never shrinks it. The write at 116 had made
    // it 17, so 40 raises it and 10 changes nothing. Reserved sectors stay holes.
    EXPECT_EQ(image.ReserveHead(40), 40u);
    EXPECT_EQ(image.ReserveHead(10), 40u);
    EXPECT_FALSE(image.HasSector(139));

    // From here on LBAs at or above 300 go to the tail, which numbers its sectors from 0: LBA 305
    // is tail sector 5.
    image.SetEnd(300);
    image.Write(305, Filled(5), false);
    EXPECT_EQ(image.TailSectorCount(), 6u);
    EXPECT_EQ(SectorAt(image.GetTail(), 5)[0], 5);
    EXPECT_EQ(SectorAt(image, 305)[0], 5);
    EXPECT_FALSE(image.HasSector(300));
    // The total runs from the begin to the end of the tail, data area included: 300 + 6 - 100 =
    // 206. Reserving 8 tail sectors makes it 208.
    EXPECT_EQ(image.SectorCount(), 206u);
    EXPECT_TRUE(image.Contains(139));
    EXPECT_FALSE(image.Contains(140));  // a data LBA: not held by the image
    EXPECT_TRUE(image.Contains(305));
    EXPECT_FALSE(image.Contains(306));
    EXPECT_EQ(image.ReserveTail(8), 8u);
    EXPECT_EQ(image.SectorCount(), 208u);
}

// The end may not cut into the head's sectors: the head item would then
// overlap the file data.
TEST(FileSysImage, EndBelowTheHeadIsRefused)
{
    FileSysImage image;
    image.SetBegin(100);
    image.ReserveHead(40);
    // The head covers 100 to 139, so 140 is the lowest end allowed. A refused SetEnd leaves the
    // end unset.
    EXPECT_EQ(FailureText([&] { image.SetEnd(139); }), "Logical block address is out of range");
    EXPECT_EQ(FailureText([&] { image.SetEnd(50); }), "Logical block address is out of range");
    EXPECT_EQ(image.GetEnd(), IImage::kNotLaidOut);
    image.SetEnd(140);
    EXPECT_EQ(image.SectorCount(), 40u);
}

TEST(FileSysImage, ItemsAreOwnedAndResetEmptiesEverything)
{
    // The items count themselves up and down here, also when the image deletes them, so the
    // counter is declared before the image and outlives it.
    int live = 0;
    FileSysImage image;
    image.SetBegin(16);
    image.AddItem(new CountingItem(10, &live));
    image.AddItem(new CountingItem(IBurnItem::kUnknownSectorCount, &live));
    image.AddItem(new CountingItem(5, &live));
    image.AddItem(nullptr);
    EXPECT_EQ(image.GetItems().GetCount(), 3u);
    // An item of unknown size adds nothing to the total: 10 + 5. The null item was ignored and is
    // not in the count of 3.
    EXPECT_EQ(image.GetItems().TotalSectors(), 15u);
    image.Write(20, Filled(1), false);
    image.SetEnd(100);
    image.Write(100, Filled(1), false);

    image.Reset();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(image.GetBegin(), 0u);
    EXPECT_EQ(image.GetEnd(), IImage::kNotLaidOut);
    EXPECT_EQ(image.HeadSectorCount(), 0u);
    EXPECT_EQ(image.TailSectorCount(), 0u);
    // Reset gives up the system area too: the begin is 0 again, but LBA 0 is not contained.
    EXPECT_FALSE(image.Contains(0));

    image.AddItem(new CountingItem(1, &live));
    {
        FileSysImage other;
        other.AddItem(new CountingItem(1, &live));
    }
    // The other image deleted its item when its scope ended; the one added after Reset is still
    // alive.
    EXPECT_EQ(live, 1);
}

TEST(FileSysImage, HeadAndTailReadBackThroughFileSystemItems)
{
    FileSysImage image;
    image.SetBegin(200);
    image.Write(216, Filled(0x16), false);
    image.Write(218, Filled(0x18), false);
    image.SetEnd(250);
    image.Write(251, Filled(0x51), false);

    std::unique_ptr<IBurnItem> head(CreateFileSysItem2(&image, 200, image.HeadSectorCount()));
    EXPECT_EQ(head->GetName(), u"file system");
    // The highest head sector is 218, so the head has 218 - 200 + 1 = 19 sectors.
    EXPECT_EQ(head->GetSectorCount(), 19u);
    std::vector<std::uint8_t> bytes = ReadAll(*head);
    ASSERT_EQ(bytes.size(), 19u * kImageSectorSize);
    EXPECT_EQ(bytes[16 * kImageSectorSize], 0x16);
    EXPECT_EQ(bytes[17 * kImageSectorSize], 0);  // a hole reads as zeros
    EXPECT_EQ(bytes[18 * kImageSectorSize + 2047], 0x18);

    std::unique_ptr<IBurnItem> tail(CreateFileSysItem2(&image, 250, image.TailSectorCount()));
    bytes = ReadAll(*tail);
    ASSERT_EQ(bytes.size(), 2u * kImageSectorSize);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[kImageSectorSize], 0x51);

    // A read below the image's begin is a read error, not a crash.
    std::unique_ptr<IBurnItem> below(CreateFileSysItem2(&image, 150, 2));
    // Creating the item and its reader works for any range; the bad LBA shows only in Read, as a
    // negative count.
    std::unique_ptr<IReader> reader(below->CreateReader(0));
    std::vector<std::uint8_t> buffer(kImageSectorSize);
    EXPECT_LT(reader->Read(buffer.data(), kImageSectorSize), 0);
    // These items refuse to be cloned, with an exception that has no text.
    EXPECT_EQ(FailureText([&] { std::unique_ptr<IBurnItem>(head->Clone()); }), "");
}

TEST(FileSysItem, ShortReadsCopyOnlyWhatWasAsked)
{
    DiscImage image;
    image.Write(0, Filled(0x11), false);
    image.Write(1, Filled(0x22), false);
    std::unique_ptr<IBurnItem> item(CreateFileSysItem2(&image, 0, 2));
    std::unique_ptr<IReader> reader(item->CreateReader(0));
    EXPECT_EQ(reader->GetSectorSize(), kImageSectorSize);
    std::vector<std::uint8_t> buffer(3 * kImageSectorSize, 0xEE);
    // The reader moves on by whole sectors: after 100 bytes of sector 0 the next read starts at
    // sector 1, and the other 1948 bytes are skipped. That read asks for three sectors and gets
    // the one that is left.
    EXPECT_EQ(reader->Read(buffer.data(), 100), 100);
    EXPECT_EQ(buffer[99], 0x11);
    EXPECT_EQ(buffer[100], 0xEE);  // nothing written past the count
    EXPECT_EQ(reader->Read(buffer.data(), 3 * kImageSectorSize), std::int32_t(kImageSectorSize));
    EXPECT_EQ(buffer[0], 0x22);
    EXPECT_EQ(reader->Read(buffer.data(), kImageSectorSize), 0);
}

TEST(FileSysImage2, NewRunsStartAtTheChunk)
{
    FileSysImage2 image(32);
    EXPECT_EQ(image.StartLba(), 0u);
    EXPECT_EQ(image.SectorCount(), 0u);
    // The count is set by the caller and does not depend on which parts exist.
    image.SetSectorCount(12219392);
    EXPECT_EQ(image.SectorCount(), 12219392u);
    // A run starts at the LBA rounded down to the chunk of 32: 70 gives 64. Sector 95 is the last
    // of that run, and 96 opens a new one that is not merged with its neighbour.
    image.Write(70, Filled(70), false);
    EXPECT_EQ(PartRanges(image), (Parts{{64, 32}}));
    image.Write(95, Filled(95), false);
    EXPECT_EQ(PartRanges(image), (Parts{{64, 32}}));
    image.Write(96, Filled(96), false);
    image.Write(3, Filled(3), false);
    EXPECT_EQ(PartRanges(image), (Parts{{0, 32}, {64, 32}, {96, 32}}));
    EXPECT_EQ(SectorAt(image, 95)[0], 95);
    EXPECT_FALSE(image.HasSector(71));
    EXPECT_FALSE(image.HasSector(40));  // the gap before a run is a hole
    EXPECT_TRUE(image.Contains(127));
    EXPECT_FALSE(image.Contains(40));
    // Behind the last part a look-up throws, unlike in the gap at 40, which has a run after it.
    EXPECT_EQ(FailureText([&] { image.HasSector(128); }), "FileSysImage2::Read : lba out of range");
    EXPECT_EQ(FailureText([&] { image.Write(70, Filled(1), false); }), "Sector allocation conflict");
    image.Write(70, Filled(1), true);
    EXPECT_EQ(SectorAt(image, 70)[0], 1);
    image.Clear();
    EXPECT_TRUE(image.GetParts().empty());
}

// Parts never overlap: item parts are checked over their whole range, and a
// new run is clipped to the gap it starts in.
TEST(FileSysImage2, PartsNeverOverlap)
{
    int live = 0;
    FileSysImage2 image(32);
    // AddItemPart takes ownership of the item whether it accepts or refuses it.
    image.AddItemPart(40, new CountingItem(10, &live));  // [40, 50)
    image.Write(60, Filled(60), false);                  // run clipped to [50, 64)
    image.Write(35, Filled(35), false);                  // run clipped to [32, 40)
    image.Write(64, Filled(64), false);                  // [64, 96)
    EXPECT_EQ(PartRanges(image), (Parts{{32, 8}, {40, 10}, {50, 14}, {64, 32}}));

    struct Case {
        std::uint32_t lba;
        std::uint32_t count;
        bool accepted;
    };
    // The order matters, since accepted cases stay in the image: {96, 100} takes up [96, 196),
    // which is what makes {190, 10} fail. {20, 13} would end at 33, one past the start of the run
    // at 32.
    const Case cases[] = {
            {45, 1, false},              // inside an item part
            {70, 1, false},              // inside a run
            {20, 13, false},             // runs into the next part
            {20, 12, true},              // ends where the next part starts
            {96, 100, true},             // just behind the last part
            {190, 10, false},            // overlaps the part just added
            {0xFFFFFFF0u, 0x20, false},  // past the 32-bit address space
            {300, IBurnItem::kUnknownSectorCount, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lba << "+" << c.count);
        int before = live;
        std::string text = FailureText([&] { image.AddItemPart(c.lba, new CountingItem(c.count, &live)); });
        EXPECT_EQ(text, c.accepted ? "<none>" : "FileSysImage2::Write : allocation conflict");
        EXPECT_EQ(live, c.accepted ? before + 1 : before);  // a refused item is deleted
    }
    EXPECT_EQ(PartRanges(image), (Parts{{20, 12}, {32, 8}, {40, 10}, {50, 14}, {64, 32}, {96, 100}}));
    for (std::size_t i = 1; i < image.GetParts().size(); ++i)
        EXPECT_LE(image.GetParts()[i - 1]->GetEnd(), image.GetParts()[i]->GetStart());

    // The image stores no sectors for an item part, so neither Write nor ReadSector can serve an
    // LBA inside it.
    EXPECT_EQ(FailureText([&] { image.Write(45, Filled(1), false); }), "FileSysImage2::Write : invalid part type");
    EXPECT_EQ(FailureText([&] { image.ReadSector(45, Filled(0)->data()); }),
              "FileSysImage2::Read : lba points to invalid item");
    image.Clear();
    EXPECT_EQ(live, 0);
}

TEST(FileSysImage2, GapBeforeAnItemPartIsNotReadable)
{
    int live = 0;
    FileSysImage2 image(32);
    image.AddItemPart(100, new CountingItem(4, &live));
    // A gap counts as a hole only when the part behind it is a run; before an item part reading it
    // throws.
    EXPECT_EQ(FailureText([&] { image.ReadSector(10, Filled(0)->data()); }),
              "FileSysImage2::Read : lba points to invalid item");
    EXPECT_FALSE(image.Contains(10));
    EXPECT_TRUE(image.Contains(103));
}

TEST(FileSysImage2, PartsMakeBurnItems)
{
    int live = 0;
    FileSysImage2 image(32);
    image.AddItemPart(0, new CountingItem(20, &live));
    image.Write(33, Filled(33), false);
    image.Write(34, Filled(34), false);
    const auto& parts = image.GetParts();
    ASSERT_EQ(parts.size(), 2u);

    // An item part can only be handed out whole, as a clone of its item. Any narrower range is
    // refused, whether it is cut at the end or at the start.
    std::unique_ptr<IBurnItem> whole(parts[0]->MakeItem(0, 20));
    EXPECT_EQ(live, 2);  // a clone
    EXPECT_EQ(whole->GetSectorCount(), 20u);
    EXPECT_EQ(FailureText([&] { parts[0]->MakeItem(0, 19); }), "");
    EXPECT_EQ(FailureText([&] { parts[0]->MakeItem(1, 19); }), "");

    ASSERT_EQ(parts[1]->GetStart(), 32u);
    // MakeItem takes an absolute LBA, not an offset into the part: 33 is the second sector of the
    // run.
    std::unique_ptr<IBurnItem> run(parts[1]->MakeItem(33, 2));
    std::vector<std::uint8_t> bytes = ReadAll(*run);
    ASSERT_EQ(bytes.size(), 2u * kImageSectorSize);
    EXPECT_EQ(bytes[0], 33);
    EXPECT_EQ(bytes[kImageSectorSize], 34);
    std::unique_ptr<IBurnItem> all(parts[1]->MakeItem(32, 32));
    EXPECT_EQ(ReadAll(*all).size(), 32u * kImageSectorSize);
    // The run covers [32, 64), and 40 + 25 = 65 goes one sector too far. The next range starts one
    // sector too early.
    EXPECT_EQ(FailureText([&] { parts[1]->MakeItem(40, 25); }), "");
    EXPECT_EQ(FailureText([&] { parts[1]->MakeItem(31, 1); }), "");
}
