// The UDF building blocks: tags, strings and timestamps, options, extent
// lists, the allocator, the partitions (with their range checks) and the
// builder's refusals. The images as a whole are checked by peers in
// UDFPeerTools_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "filesystems/image/DiscImage.h"
#include "filesystems/image/FileSysImage.h"
#include "filesystems/tests/TreeTestSupport.h"
#include "filesystems/udf/FileEntryBuilder.h"
#include "filesystems/udf/MetaPartition.h"
#include "filesystems/udf/UDFBuilder.h"
#include "filesystems/udf/UDFOptions.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udf/UDFVolumeDescriptors.h"
#include "filesystems/udf/VirtualPartition.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

using namespace FileSys;
using namespace FileSys::UDFLib;

namespace {

// Turns a refusal into a value to compare: the code of the KException that work throws, or 0 when
// it returns normally. The message is written only on a throw, so a reused string otherwise keeps
// its earlier text. Exceptions of other types pass through and fail the test.
int CodeOf(const std::function<void()>& work, std::string* message = nullptr)
{
    try {
        work();
    } catch (const KException& e) {
        if (message != nullptr)
            *message = e.GetMessage().ToUtf8();
        return e.GetCode();
    }
    return 0;
}

TEST(UDFPrimitives, TagChecksumAndCrc)
{
    // Sixteen bytes of tag and nine of content. The CRC covers the content alone, so the nine
    // check digits give the published value and the CRC length stored at byte 10 is 9.
    std::uint8_t d[25] = {};
    std::memcpy(d + 16, "123456789", 9);
    EXPECT_EQ(UDFDescriptorTag::SetCRC(d, sizeof d), 0x31C3);  // CRC-16/XMODEM check value
    EXPECT_EQ(LoadLE16(d + 10), 9);
    UDFDescriptorTag::Finish(d, sizeof d, kTagPrimaryVolume, 3, 0x01020304);
    unsigned sum = 0;
    // The checksum is the sum of the other 15 tag bytes modulo 256. Byte 4 holds the checksum
    // itself and has to be left out.
    for (int i = 0; i < 16; ++i)
        sum += i == 4 ? 0 : d[i];
    EXPECT_EQ(d[4], sum & 0xFF);
    EXPECT_EQ(LoadLE16(d + 6), 1);
}

TEST(UDFPrimitives, DStrings)
{
    std::uint8_t field[32] = {};
    // Byte 0 tells the character width and the last byte counts the bytes used, including byte 0.
    // With 30 bytes left between them, the 20 characters are cut to 15 of two bytes each, high
    // byte first, and the count is 1 + 30 = 31.
    WriteDString(field, KString(u"abcdefghijklmnopqrst"), 32, true);
    EXPECT_EQ(field[0], 16);
    EXPECT_EQ(field[1], 0);
    EXPECT_EQ(field[2], 'a');
    EXPECT_EQ(field[30], 'o');  // 15 characters in 30 bytes
    EXPECT_EQ(field[31], 31);

    std::uint8_t eight[32] = {};
    // With 8-bit characters all 20 fit, and the count is 1 + 20 = 21. The accented letter, the
    // twentieth, is replaced by an underscore although its code would fit in one byte.
    WriteDString(eight, KString(u"abcdefghijklmnopqrsé"), 32, false);
    EXPECT_EQ(eight[0], 8);
    EXPECT_EQ(eight[20], '_');
    EXPECT_EQ(eight[31], 21);

    // An empty text leaves the field zero (OSTA UDF 2.1.3).
    std::uint8_t empty[32] = {};
    WriteDString(empty, KString(u""), 32, true);
    EXPECT_EQ(std::count(empty, empty + 32, 0), 32);
}

TEST(UDFPrimitives, TimestampZoneAndImplementationId)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv below may invalidate the text that getenv returned. Afterwards the old
    // pointer serves only to tell whether the variable was set.
    const std::string saved = old != nullptr ? old : "";
    struct Case {
        const char* zone;
        std::uint16_t typeAndZone;
    };
    // The upper four bits are the type, 1 for local time, and the lower twelve the offset from UTC
    // in minutes as a signed number. New York in January is -300, and 4096 - 300 = 0xED4; Paris is
    // +60, or 0x03C.
    for (const Case& c : {Case{"America/New_York", 0x1ED4}, Case{"Europe/Paris", 0x103C}, Case{"UTC", 0x1000}}) {
        setenv("TZ", c.zone, 1);
        tzset();
        const TimestampField t = UDFTimestamp::FromTime(1705320000);  // 2024-01-15 12:00 UTC
        EXPECT_EQ(t.typeAndTimeZone.Get(), c.typeAndZone) << c.zone;
        EXPECT_EQ(t.year.Get(), 2024);
        // Converting back has to take the zone offset off again, so each zone returns the same
        // second.
        EXPECT_EQ(UDFTimestamp::ToKTime(t).GetTime(), 1705320000) << c.zone;
    }
    // TZ is process-wide and would carry over into later tests. A variable that was unset is
    // removed again, because an empty TZ is not the same as none.
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    char none[23] = {};
    EXPECT_EQ(MakeImplementationId(none), KString("*Quillon    "));
    // All 23 bytes are filled, with no terminating zero, so the reader of the name must stop at
    // the array's size. The star makes 24 characters, one more than the identifier field holds,
    // and the last n is dropped there.
    char name[23];
    std::memset(name, 'n', sizeof name);
    EXPECT_EQ(MakeImplementationId(name).GetLength(), 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(MakeRegid(MakeImplementationId(name)).identifier), 23),
              "*" + std::string(22, 'n'));
}

TEST(UDFOptions, ValidationAndRevisionTexts)
{
    struct Case {
        std::int32_t revision, type;
        bool streams;
        int code;
    };
    // Virtual partitions and streams are refused at 1.02, and streams at 1.50 too. The last case
    // breaks two rules at once: the partition type is reported, not the unknown revision, so the
    // type is checked first.
    for (const Case& c : {Case{0x0102, 1, false, 162}, Case{0x0102, 0, true, 162}, Case{0x0102, 0, false, 0},
                          Case{0x0150, 2, false, 0}, Case{0x0150, 0, true, 162}, Case{0x0260, 1, true, 0},
                          Case{0x0201, 3, false, 162}, Case{0x0300, 0, false, 163}, Case{0x0300, -1, false, 162}})
        EXPECT_EQ(ValidateUDFOptions(c.revision, c.type, c.streams), c.code) << c.revision << " " << c.type;
    EXPECT_EQ(FormatUDFRevision(0x0250), KString("2.50"));
    // Only the low 16 bits count: 0x10102 reads as 0x0102.
    EXPECT_EQ(FormatUDFRevision(0x10102), KString("1.02"));
    EXPECT_EQ(FormatUDFRevision(0x0251), KString("'unknown revision'"));
}

TEST(UDFExtents, RangesSizesAndMerging)
{
    using E = std::vector<Extent>;
    // An extent is a length in bytes and a first block. An empty range still gives one extent of
    // length 0, which keeps its start block.
    EXPECT_EQ(ExtentList(100, 0).Extents(), (E{{0, 100}}));
    // A range of whole maximal extents ends with the last of them: a length
    // of 0 would end the file's allocation descriptors there.
    EXPECT_EQ(ExtentList(100, 0x3FFFF800).Extents(), (E{{0x3FFFF800, 100}}));
    EXPECT_EQ(ExtentList(100, 2 * 0x3FFFF800ull).Extents(), (E{{0x3FFFF800, 100}, {0x3FFFF800, 100 + 0x7FFFF}}));
    // The largest extent is 0x3FFFF800 bytes, or 0x7FFFF blocks of 2048. Two of them cover
    // 0x7FFFF000 bytes of the 0x80000000, which leaves 4096 bytes at block 2 * 0x7FFFF = 0xFFFFE.
    EXPECT_EQ(ExtentList(0, 0x80000000).Extents(), (E{{0x3FFFF800, 0}, {0x3FFFF800, 0x7FFFF}, {4096, 0xFFFFE}}));

    // 5000 bytes occupy three blocks, so the size may grow to 3 * 2048 = 6144 without a new
    // allocation. One byte more would need a fourth block and is refused.
    ExtentList list(7, 5000);
    list.SetSize(6144);
    EXPECT_EQ(list.GetTotalSize(), 6144u);
    EXPECT_EQ(CodeOf([&] { list.SetSize(6145); }), 4);
    ExtentList two;
    two.Extents() = {{4096, 10}, {2048, 20}};
    ExtentList shrunk = two;
    // 1024 ends inside the first extent and the second is dropped. 4096 ends exactly where the
    // first extent does, and then the second stays with length 0.
    shrunk.SetSize(1024);
    EXPECT_EQ(shrunk.Extents(), (E{{1024, 10}}));
    shrunk = two;
    shrunk.SetSize(4096);
    EXPECT_EQ(shrunk.Extents(), (E{{4096, 10}, {0, 20}}));

    ExtentList next;
    next.Extents() = {{2048, 12}};
    ExtentList merged;
    merged.Extents() = {{4096, 10}};
    // 4096 bytes at block 10 fill blocks 10 and 11, so the extent at block 12 continues them and
    // the two become one.
    merged.Append(next);
    EXPECT_EQ(merged.Extents(), (E{{6144, 10}}));
    ExtentList odd;
    // 4095 bytes also reach into block 11, but the last block is not full. Merging would move the
    // following data up by one byte, so the extents stay apart.
    odd.Extents() = {{4095, 10}};
    odd.Append(next);
    EXPECT_EQ(odd.Extents().size(), 2u);
    ExtentList full;
    // The first extent fills 0x7FFFE blocks and the second starts right behind it, yet they stay
    // separate: a sum that reaches the maximum of 0x3FFFF800 is not merged.
    full.Extents() = {{0x3FFFF800 - 2048, 0}};
    ExtentList behind;
    behind.Extents() = {{2048, 0x7FFFF - 1}};
    full.Append(behind);
    EXPECT_EQ(full.Extents().size(), 2u);
    EXPECT_EQ(ExtentList().GetStart(), (LogicalAddress{0, 0}));
}

TEST(UDFAllocator, SequentialAllocation)
{
    StdImageAllocator allocator(257);
    // 257 is rounded up to the next multiple of 32, which is 9 * 32 = 288.
    EXPECT_EQ(allocator.AllocateAligned(kAllocData, 2048, 32).GetStart().block, 288u);
    // An empty request gets length 0 but still uses up a block: it is given 289, and the next
    // allocation starts at 290.
    const ExtentList empty = allocator.Allocate64(0);
    EXPECT_EQ(empty.Extents(), (std::vector<Extent>{{0, 289}}));
    EXPECT_EQ(allocator.GetLastAllocated(), 289u);
    const ExtentList big = allocator.Allocate64(0x40000000);
    EXPECT_EQ(big.Extents(), (std::vector<Extent>{{0x3FFFF800, 290}, {0x800, 290 + 0x7FFFF}}));
}

TEST(UDFPartitions, StartsConversionsAndRefusals)
{
    DiscImage image;
    {
        StdImageAllocator a(0);
        // The start is 257 + 10 = 267. From 2.50 on, as in the next block, 257 is rounded up to a
        // multiple of 32 instead.
        PhysicalPartition p(image, a, 0x0200, 0, 10, kAccessReadOnly);
        EXPECT_EQ(p.GetStart(), 267u);
    }
    {
        StdImageAllocator a(0);
        PhysicalPartition p(image, a, 0x0250, 0, 0, kAccessReadOnly);
        EXPECT_EQ(p.GetStart(), 288u);
        EXPECT_EQ(a.GetNext(), 288u);
        EXPECT_EQ(p.ToLba({5, 0}), 293u);
        std::string message;
        EXPECT_EQ(CodeOf([&] { p.ToLba({5, 1}); }, &message), 4);
        EXPECT_EQ(message, "Invalid pref number");
        // An address below the partition has no logical block: no wrap.
        EXPECT_EQ(CodeOf([&] { p.ToLogical(100); }, &message), 4);
        // 287 is one block below the partition's start, while 288 is its logical block 0.
        EXPECT_EQ(CodeOf([&] { MakeExtents(287, 10, &p); }), 4);
        EXPECT_EQ(p.ToLogical(288).block, 0u);
    }
    {
        StdImageAllocator a(5000);
        // Here the start stays at 257 while the allocator moves on to 5000 + 257 + 10 = 5267, so
        // new data goes behind what lies before 5000.
        PhysicalPartition p(image, a, 0x0201, 5000, 10, kAccessReadOnly);
        EXPECT_EQ(p.GetStart(), 257u);
        EXPECT_EQ(a.GetNext(), 5267u);
    }
    {
        StdImageAllocator a(0);
        // A sparable partition is aligned to 32 blocks at 1.50 already. Its map names the sparing
        // tables and cannot be written until their locations are set.
        SparablePartition p(image, a, 0x0150, 0, 0, kAccessReadOnly);
        EXPECT_EQ(p.GetStart(), 288u);
        EXPECT_EQ(a.GetNext(), 288u);
        std::uint8_t map[64];
        std::string message;
        EXPECT_EQ(CodeOf([&] { p.WriteMap(map, sizeof map); }, &message), 4);
        EXPECT_EQ(message, "Sparing tables locations ar not set");
    }
    // Rewritable and overwritable partitions need a space bitmap.
    for (std::uint32_t access : {kAccessRewritable, kAccessOverwritable}) {
        StdImageAllocator a(0);
        EXPECT_EQ(CodeOf([&] { PhysicalPartition(image, a, 0x0201, 0, 0, access); }), Result::InvalidUdfOption);
    }
}

TEST(UDFPartitions, VirtualAllocationTable)
{
    DiscImage image;
    StdImageAllocator a(0);
    PhysicalPartition base(image, a, 0x0201, 0, 0, kAccessReadOnly);
    VirtualPartition vat(0x0201, 0, &base, KString("v"), true, KString("*Quillon    "));
    a.Allocate64(40 * 2048);  // the base hands out blocks 40, 41 and 90
    std::vector<std::uint32_t> blocks;
    for (int i = 0; i < 3; ++i) {
        // The gap moves the third physical block away from the second, while the virtual addresses
        // go on as 0, 1, 2. The distance is 90 - 41 = 49.
        if (i == 2)
            a.Allocate64(48 * 2048);
        const ExtentList e = vat.Allocate(kAllocFileEntry, 2048, 1);
        EXPECT_EQ(e.GetStart(), (LogicalAddress{static_cast<std::uint32_t>(i), 1}));
        blocks.push_back(vat.ToLba(e.GetStart()));
    }
    EXPECT_EQ(blocks[2] - blocks[1], 49u);
    EXPECT_EQ(vat.ToLogical(blocks[2]), (LogicalAddress{2, 1}));
    std::string message;
    EXPECT_EQ(CodeOf([&] { vat.ToLba({3, 1}); }, &message), 4);
    EXPECT_EQ(message, "Virtual address out of range");
    // The table maps single blocks, so a request for two blocks at once is refused.
    EXPECT_EQ(CodeOf([&] { vat.Allocate(kAllocData, 4096, 1); }), 4);
    // The reverse lookup searches the recorded entries; a block that was not handed out through
    // this partition has none.
    EXPECT_EQ(CodeOf([&] { vat.ToLogical(blocks[2] + 1); }, &message), 4);
    EXPECT_EQ(message, "Missing VAT entry");
    // Makes five entries of four bytes. From 2.00 on a header of 152 bytes precedes them, giving
    // 172; at 1.50 they are followed by 36 bytes instead, giving 56.
    for (int i = 0; i < 2; ++i)
        vat.Allocate(kAllocFileEntry, 2048, 1);
    EXPECT_EQ(vat.TableSize(), 172u);
    VirtualPartition old(0x0150, 0, &base, KString("v"), true, KString("*Quillon    "));
    for (int i = 0; i < 5; ++i)
        old.Allocate(kAllocFileEntry, 2048, 1);
    EXPECT_EQ(old.TableSize(), 56u);
}

TEST(UDFPartitions, MetadataAllocation)
{
    DiscImage image;
    StdImageAllocator a(0);
    PhysicalPartition base(image, a, 0x0250, 0, 0, kAccessReadOnly);
    MetaPartition meta(0x0250, &base, 0, false, KString("*Quillon    "));
    std::string message;
    EXPECT_EQ(CodeOf([&] { meta.Allocate(kAllocData, 2048, 32); }, &message), 4);
    EXPECT_EQ(message, "Alignment expected to be one.");
    EXPECT_EQ(CodeOf([&] { meta.Allocate(kAllocData, 0, 1); }, &message), 4);
    EXPECT_EQ(message, "Could not allocate empty metadata extent");
    for (int i = 0; i < 30; ++i)
        meta.Allocate(kAllocFileEntry, 2048, 1);
    // 10000 bytes take five blocks, 30 to 34. The file had room for 32, so it grows by another 32
    // to 64, and the allocation runs across the old end.
    const ExtentList e = meta.Allocate(kAllocData, 10000, 1);
    EXPECT_EQ(e.GetStart(), (LogicalAddress{30, 1}));
    EXPECT_EQ(meta.GetMetadataExtents().GetTotalSize(), 64u * 2048);
    EXPECT_EQ(meta.GetMetadataExtents().Extents().size(), 1u);  // the growth continues the file
    // Block 33 lies in the part added by the growth, and 64 is the first block past the end.
    EXPECT_EQ(meta.ToLogical(meta.ToLba({33, 1})), (LogicalAddress{33, 1}));
    EXPECT_EQ(CodeOf([&] { meta.ToLba({64, 1}); }, &message), 4);
    EXPECT_EQ(message, "Block number out of metadata partition");
}

// A metadata partition continued from a volume recorded without a mirror
// gets a mirror of its own (a metadata partition map always names one),
// holding the recorded metadata too; without a way to read that, it fails
// instead of writing a mirror with holes.
TEST(UDFPartitions, ContinuedMetadataWithoutMirrorGetsANewMirror)
{
    for (bool canRead : {true, false}) {
        DiscImage image;  // the whole disc, as for pseudo-overwrite media
        StdImageAllocator a(1000);
        PhysicalPartition base(image, a, 0x0260, 1000, 0, kAccessReadOnly);
        AllocAttributes recorded;
        recorded.SetRecorded();
        recorded.entryLba = 300;
        // These are sector addresses on the disc, not blocks within the partition: 32 recorded
        // blocks from sector 320.
        recorded.extents = ExtentList(320, 32 * 2048);
        int reads = 0;
        // Each sector carries its own address in the first four bytes, so a copy in the mirror
        // shows where it was read from.
        RecordedSectorReader reader = [&](std::uint32_t lba, std::uint8_t* sector) {
            ++reads;
            std::memset(sector, 0, 2048);
            StoreLE32(sector, lba);
            return true;
        };
        MetaPartition meta(&base, 1000, &recorded, nullptr, KString("*Quillon    "),
                           canRead ? reader : RecordedSectorReader());
        // Blocks 0 to 31 are the recorded ones, so new metadata starts at 32.
        const ExtentList entry = meta.Allocate(kAllocFileEntry, 2048, 1);
        EXPECT_EQ(entry.GetStart(), (LogicalAddress{32, 1}));
        // The new block has to be in the image before WriteStructures fills the mirror. The reader
        // is then asked for the 32 recorded blocks alone, as the count below shows.
        image.Write(meta.ToLba(entry.GetStart()), MakeSector(), false);
        if (!canRead) {
            EXPECT_EQ(CodeOf([&] { meta.WriteStructures(image); }), 4);
            continue;
        }
        meta.WriteStructures(image);
        EXPECT_EQ(reads, 32);
        EXPECT_NE(meta.GetMirrorFileEntry().block, 0u);
        EXPECT_EQ(meta.GetMirrorExtents().GetTotalSize(), meta.GetMetadataExtents().GetTotalSize());
        std::uint8_t map[64];
        meta.WriteMap(map, sizeof map);
        // Bytes 44 to 47 of the partition map give the location of the mirror's file entry.
        EXPECT_EQ(LoadLE32(map + 44), meta.GetMirrorFileEntry().block);
        // Mirror block 5 holds recorded metadata block 5 (LBA 325).
        const ExtentList& mirror = meta.GetMirrorExtents();
        SectorData copy;
        ASSERT_TRUE(image.ReadSector(base.ToLba({mirror.GetStart().block + 5, 0}), copy.data()));
        EXPECT_EQ(LoadLE32(copy.data()), 325u);
    }
}

TEST(UDFVolume, VolumeSetIdentifierHasEightDigits)
{
    EXPECT_EQ(MakeVolumeSetPrefix(0x1234), KString("00001234"));
    // Only the low 32 bits are kept, so the ninth digit falls away; shorter values are padded with
    // zeros.
    EXPECT_EQ(MakeVolumeSetPrefix(0x1ABCDEF12LL), KString("ABCDEF12"));
}

TEST(UDFBuilder, EmptyRootAndRefusedOptions)
{
    std::unique_ptr<DirectoryImpl> root(treetest::MakeDirectory());
    FileSysImage image;
    UDFBuildOptions options;
    options.revision = 0x0201;
    auto builder = CreateUDFBuilder(root.get(), image, options);
    // The order matters: allocation yields the end of the volume, the image is told of it, and
    // only then are the structures written.
    const std::uint64_t end = builder->AllocateFiles({});
    image.SetEnd(static_cast<std::uint32_t>(end));
    builder->Build();
    EXPECT_EQ(builder->GetDirectoryCount(), 1u);
    EXPECT_EQ(builder->GetFileCount(), 0u);
    SectorData lvidSector;
    ASSERT_TRUE(image.ReadSector(128, lvidSector.data()));
    const std::uint8_t* lvid = lvidSector.data();
    // The counts follow the 80 fixed bytes, 8 bytes for the size and free space of one partition,
    // and a 32-byte identifier. The root itself counts as a directory.
    EXPECT_EQ(LoadLE32(lvid + 80 + 8 + 32), 0u);  // files
    EXPECT_EQ(LoadLE32(lvid + 80 + 8 + 36), 1u);  // directories
    EXPECT_EQ(LoadLE16(lvid + 80 + 8 + 40), 0x0201);
    // The volume set identifier: eight digits, a length byte of 9.
    SectorData pvdSector;
    ASSERT_TRUE(image.ReadSector(32, pvdSector.data()));
    const std::uint8_t* pvd = pvdSector.data();
    // The field is 128 bytes long, from 72 to 199: a width byte, eight digits up to byte 80, and
    // the count 1 + 8 = 9 at the end.
    EXPECT_EQ(pvd[72], 8);
    EXPECT_EQ(pvd[199], 9);
    EXPECT_NE(pvd[80], 0);

    struct Case {
        std::int32_t revision, type;
        std::uint32_t access;
        int code;
    };
    // A partition type that does not exist is reported like an unknown revision. A known type that
    // does not suit the revision or the access type is an invalid option.
    for (const Case& c : {Case{0x0201, 3, 1, Result::InvalidUdfVersion}, Case{0x0300, 0, 1, Result::InvalidUdfVersion},
                          Case{0x0102, 1, 1, Result::InvalidUdfOption}, Case{0x0201, 0, 3, Result::InvalidUdfOption},
                          Case{0x0201, 2, 4, Result::InvalidUdfOption}}) {
        FileSysImage other;
        UDFBuildOptions o;
        o.revision = c.revision;
        o.partitionType = c.type;
        o.accessType = c.access;
        EXPECT_EQ(CodeOf([&] { CreateUDFBuilder(root.get(), other, o); }), c.code) << c.revision << " " << c.type;
    }
}

TEST(UDFBuilder, FileEntriesFollowTheRevision)
{
    ExtentList data(3, 100);
    for (std::uint16_t revision : {std::uint16_t{0x0150}, std::uint16_t{0x0201}}) {
        auto entry = CreateFileEntryBuilder(revision, 0x0230, KString("*Quillon    "));
        entry->SetFileType(kFileTypeData);
        entry->SetExtents(&data);
        entry->SetShortAllocation(false);
        std::uint8_t buffer[2048];
        const std::uint32_t size = entry->Write(9, buffer, sizeof buffer);
        const std::uint32_t head = revision < 0x0200 ? 176 : 216;
        // A fixed part of 176 bytes, or 216 for the extended entry used from 2.00 on, then the
        // extended attributes, then one long allocation descriptor of 16 bytes.
        EXPECT_EQ(size, head + kExtendedAttributesSize + 16);
        EXPECT_EQ(LoadLE16(buffer), revision < 0x0200 ? kTagFileEntry : kTagExtendedFileEntry);
        EXPECT_EQ(LoadLE16(buffer + 34), 0x0231);  // default flags and long descriptors
        EXPECT_EQ(LoadLE32(buffer + head + 20), revision < 0x0200 ? 132u : 0xFFFFFFFFu);
        EXPECT_EQ(LoadLE32(buffer + 12), 9u);
        // 200 bytes would hold the fixed part of the older entry but not what follows it, so both
        // revisions must refuse rather than write past the buffer.
        std::uint8_t small[200];
        EXPECT_EQ(CodeOf([&] { entry->Write(9, small, sizeof small); }), 4);
    }
}

}  // namespace
