// The UDF descriptors of formats/udf read back through their decoders:
// descriptors built with the encoders (records filled as values, tags
// finished), checked at the byte positions ECMA-167 and OSTA UDF give them;
// and the descriptors of volumes mkudffs writes, checked against what
// udfinfo reports of the same image.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <sstream>

#include "formats/udf/UDFDescriptors.h"
#include "formats/udf/UDFFields.h"
#include "formats/udf/UDFLayout.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

using namespace FileSys::UDFLib;

namespace {

// Two sources of descriptors are put through the same decoders. EncodedCases builds one sample per
// descriptor type with Encode, and the first test runs the common tag, length and position checks
// on each before the sample's own check. The last test formats images with mkudffs, parses the
// report of udfinfo through RunUdfinfo, and follows the volume from its recognition sequence over
// the anchors and the main sequence to the root directory. That walk depends on its order, since
// later addresses come from descriptors decoded earlier.
constexpr std::uint32_t kSector = 2048;
using Bytes = std::vector<std::uint8_t>;

// A field at its standard position: offset, width in bytes (little-endian)
// and value.
struct At {
    std::size_t offset;
    int width;
    std::uint64_t value;
};

// The value is put together from the highest byte down, without the field types under test, so an
// error in those cannot hide itself: the bytes 50 02 give 0x02, then 0x0250. An offset outside the
// buffer throws from at() and fails the test. The expected value in the argument is not looked at.
std::uint64_t LoadAt(const Bytes& b, const At& at)
{
    std::uint64_t v = 0;
    for (int i = at.width - 1; i >= 0; --i)
        v = v << 8 | b.at(at.offset + static_cast<std::size_t>(i));
    return v;
}

// A descriptor of size bytes from its record and what follows it, with its
// tag finished for the location.
template <class Record>
Bytes Encode(const Record& record, std::uint16_t identifier, std::uint32_t location, const Bytes& behind = {})
{
    // The buffer starts zeroed and is exactly as long as the record and its tail, because the
    // tests compare its size with the length the descriptor tells about itself.
    Bytes b(sizeof record + behind.size());
    PutRecord(b.data(), 0, record);
    std::copy(behind.begin(), behind.end(), b.begin() + sizeof record);
    // The tag has to be finished last. Its CRC covers the bytes behind it, so a field written
    // afterwards would make the tag test fail.
    UDFDescriptorTag::Finish(b.data(), static_cast<std::uint32_t>(b.size()), identifier, 3, location);
    return b;
}

// The location is kept beside the bytes because the tag test needs it from outside: the tag must
// pass at this location and fail at the next one. The check may be null and the list of fields
// empty; the common checks still run on such a case.
struct EncodedCase {
    const char* name;
    Bytes bytes;
    std::uint32_t location;
    std::vector<At> fields;                   // at the standard's positions
    std::function<void(const Bytes&)> check;  // through the decoder
};

// Records start zeroed and set just the fields a case looks at. Positions are written as plain
// numbers instead of offsetof, so that a member missing or misplaced in a structure shows up as a
// wrong value. To add a descriptor type, append a case here; the test picks it up from the
// returned list.
std::vector<EncodedCase> EncodedCases()
{
    std::vector<EncodedCase> cases;
    {
        AnchorVolumeDescriptorPointer d{};
        d.mainSequence.length = 32768;
        d.mainSequence.location = 32;
        d.reserveSequence.length = 32768;
        d.reserveSequence.location = 96;
        // The tag takes the first 16 bytes, with the identifier at 0 and the location at 12. The
        // two extents follow as pairs of length and location, 8 bytes each, so the reserve
        // location is at 16 + 8 + 4 = 28.
        cases.push_back({"anchor (3/10.2)",
                         Encode(d, kTagAnchor, kAnchorSector),
                         kAnchorSector,
                         {{0, 2, kTagAnchor}, {12, 4, 256}, {16, 4, 32768}, {20, 4, 32}, {28, 4, 96}},
                         [](const Bytes& b) {
                             const auto r = GetRecord<AnchorVolumeDescriptorPointer>(b);
                             ASSERT_TRUE(r);
                             EXPECT_EQ(r->reserveSequence.location.Get(), 96u);
                         }});
    }
    {
        VolumeDescriptorPointer d{};
        d.sequenceNumber = 7;
        d.nextSequence.length = 4096;
        d.nextSequence.location = 600;
        cases.push_back({"volume descriptor pointer (3/10.3)",
                         Encode(d, kTagPointer, 40),
                         40,
                         {{16, 4, 7}, {20, 4, 4096}, {24, 4, 600}},
                         [](const Bytes& b) {
                             EXPECT_EQ(GetRecord<VolumeDescriptorPointer>(b)->nextSequence.location.Get(), 600u);
                             // The same bytes are read a second time as VolumeDescriptorHead, the
                             // start this descriptor shares with others of the volume sequence, so
                             // both structures must place the sequence number alike.
                             EXPECT_EQ(GetRecord<VolumeDescriptorHead>(b)->sequenceNumber.Get(), 7u);
                         }});
    }
    {
        PrimaryVolumeDescriptor d{};
        d.sequenceNumber = 1;
        // The field is 32 bytes long, from 24 to 55. Its first byte is the compression identifier
        // 8 and its last the used length, which counts that identifier too: 1 + 6 letters = 7 at
        // byte 55.
        WriteDString(d.volumeIdentifier, KString("Volume"), sizeof d.volumeIdentifier, false);
        d.volumeSequenceNumber = 1;
        d.recordingTime = UDFTimestamp::FromTime(1705320000);
        // The identifier structure starts with a flags byte at 388, so its text begins at 389.
        // Reading it back must give the text without the zero bytes that fill the field.
        d.implementationIdentifier = MakeRegid("*Quillon");
        cases.push_back({"primary volume descriptor (3/10.1)",
                         Encode(d, kTagPrimaryVolume, 32),
                         32,
                         {{24, 1, 8}, {25, 1, 'V'}, {55, 1, 7}, {56, 2, 1}, {389, 1, '*'}, {390, 1, 'Q'}},
                         [](const Bytes& b) {
                             const auto r = GetRecord<PrimaryVolumeDescriptor>(b);
                             ASSERT_TRUE(r);
                             EXPECT_EQ(DecodeDString(r->volumeIdentifier, sizeof r->volumeIdentifier).ToUtf8(),
                                       "Volume");
                             EXPECT_EQ(RegidText(r->implementationIdentifier).ToUtf8(), "*Quillon");
                             EXPECT_EQ(UDFTimestamp::ToKTime(r->recordingTime).GetTime(), 1705320000);
                         }});
    }
    {
        PartitionDescriptor d{};
        d.number = 3;
        // The identifier structure starts at byte 24: flags, then the text from 25, then the
        // suffix at 48, whose first two bytes hold the UDF revision.
        d.contents = MakeUdfRegid("+NSR03", 0x0201);
        d.contentsUse.unallocatedSpaceBitmap.length = 24;
        d.contentsUse.unallocatedSpaceBitmap.position = 1;
        d.accessType = 4;
        d.startingLocation = 257;
        d.length = 1000;
        cases.push_back({"partition descriptor (3/10.5, 4/14.3)",
                         Encode(d, kTagPartition, 34),
                         34,
                         {{22, 2, 3},
                          {25, 1, '+'},
                          {48, 2, 0x0201},
                          {64, 4, 24},
                          {68, 4, 1},
                          {184, 4, 4},
                          {188, 4, 257},
                          {192, 4, 1000}},
                         [](const Bytes& b) {
                             const auto r = GetRecord<PartitionDescriptor>(b);
                             ASSERT_TRUE(r);
                             EXPECT_TRUE(RegidNames(r->contents, "+NSR03"));
                             // A beginning of the stored identifier is not enough. If it matched,
                             // a short name would be taken for every longer one that starts with
                             // it.
                             EXPECT_FALSE(RegidNames(r->contents, "+NSR0"));
                             EXPECT_EQ(UdfRevisionOf(r->contents), 0x0201);
                         }});
    }
    {
        LogicalVolumeDescriptor d{};
        d.logicalBlockSize = kSector;
        d.domainIdentifier = MakeDomainRegid(0x0250);
        d.fileSetLocation.length = kSector;
        d.fileSetLocation.location.block = 5;
        d.fileSetLocation.location.partition = 1;
        d.mapCount = 2;
        // One type 1 map of 6 bytes and one type 2 map of 64 give the 70 expected at byte 264. The
        // length of the whole descriptor is derived from this field, so it must agree with the
        // tail handed to Encode.
        d.mapTableLength = sizeof(Type1PartitionMap) + kType2MapLength;
        d.integritySequence.length = 4096;
        d.integritySequence.location = 128;
        Type1PartitionMap type1{};
        type1.type = kPartitionMapType1;
        type1.length = sizeof type1;
        type1.partitionNumber = 0;
        MetadataPartitionMap metadata{};
        metadata.head.type = kPartitionMapType2;
        metadata.head.length = kType2MapLength;
        metadata.head.partitionTypeIdentifier = MakeUdfRegid(kMetadataPartitionId, 0x0250);
        metadata.metadataFileLocation = 9;
        Bytes maps(d.mapTableLength.Get());
        // PutRecord returns the offset behind what it wrote. The inner call places the type 1 map
        // at 0 and returns 6, which is where the metadata map goes.
        PutRecord(maps.data(), PutRecord(maps.data(), 0, type1), metadata);
        // The maps start at 440, behind the fixed part. The second one is therefore at 440 + 6 =
        // 446, and its metadata file location, 40 bytes into the map, at 486.
        cases.push_back({"logical volume descriptor with its maps (3/10.6, 3/10.7)",
                         Encode(d, kTagLogicalVolume, 35, maps),
                         35,
                         {{212, 4, 2048},
                          {240, 2, 0x0250},
                          {242, 1, 3},
                          {248, 4, 2048},
                          {252, 4, 5},
                          {256, 2, 1},
                          {264, 4, 70},
                          {268, 4, 2},
                          {432, 4, 4096},
                          {436, 4, 128},
                          {440, 1, 1},
                          {441, 1, 6},
                          {446, 1, 2},
                          {447, 1, 64},
                          {486, 4, 9}},
                         [](const Bytes& b) {
                             // A map's position depends on the lengths of the maps before it; the
                             // 6 skips the type 1 map.
                             const auto head = GetRecord<Type2MapHead>(b, sizeof(LogicalVolumeDescriptor) + 6);
                             ASSERT_TRUE(head);
                             EXPECT_TRUE(RegidNames(head->partitionTypeIdentifier, kMetadataPartitionId));
                             EXPECT_FALSE(RegidNames(head->partitionTypeIdentifier, kSparablePartitionId));
                         }});
    }
    {
        UnallocatedSpaceDescriptor d{};
        // The descriptor has no length in bytes, just this count, so its length has to come from
        // multiplying: 24 + 2 * 8 = 40. The tail holds two zeroed extents to match.
        d.descriptorCount = 2;
        cases.push_back({"unallocated space descriptor (3/10.8)",
                         Encode(d, kTagUnallocatedSpace, 36, Bytes(2 * sizeof(ExtentAd), 0)),
                         36,
                         {{20, 4, 2}},
                         nullptr});
    }
    {
        LogicalVolumeIntegrityDescriptor d{};
        d.integrityType = 1;
        d.nextUniqueId = 0x100000020ull;
        d.partitionCount = 2;
        d.implementationUseLength = sizeof(IntegrityImplementationUse);
        // Two tables follow the fixed part, free space and size, with one entry per partition in
        // each. Two partitions make four entries of 4 bytes, so the implementation use starts at
        // 80 + 16 = 96.
        Bytes behind(4 * sizeof(IntegrityTableEntry));
        IntegrityImplementationUse use{};
        use.fileCount = 12;
        use.directoryCount = 3;
        use.minimumReadRevision = 0x0201;
        behind.resize(behind.size() + sizeof use);
        PutRecord(behind.data(), 4 * sizeof(IntegrityTableEntry), use);
        cases.push_back({"logical volume integrity descriptor (3/10.10, OSTA 2.2.6.4)",
                         Encode(d, kTagIntegrity, 128, behind),
                         128,
                         {{28, 4, 1},
                          {40, 8, 0x100000020ull},
                          {72, 4, 2},
                          {76, 4, 46},
                          {96 + 32, 4, 12},
                          {96 + 36, 4, 3},
                          {96 + 40, 2, 0x0201}},
                         [](const Bytes& b) {
                             const auto r = GetRecord<LogicalVolumeIntegrityDescriptor>(b);
                             ASSERT_TRUE(r);
                             EXPECT_EQ(IntegrityImplementationUseOffset(*r), 96u);
                             // The counts alone are enough of the implementation use.
                             const Bytes cut(b.begin(), b.begin() + 96 + 40);
                             // The cut buffer ends 40 bytes into the implementation use, right
                             // behind the directory count. Asking for a prefix of 40 bytes
                             // succeeds and of 41 fails, which pins the limit to the byte.
                             const auto use = GetRecordPrefix<IntegrityImplementationUse>(
                                     cut, 96, offsetof(IntegrityImplementationUse, minimumReadRevision));
                             ASSERT_TRUE(use);
                             EXPECT_EQ(use->directoryCount.Get(), 3u);
                             EXPECT_FALSE(GetRecordPrefix<IntegrityImplementationUse>(cut, 96, 41));
                         }});
    }
    {
        SparingTableHead d{};
        d.identifier = MakeUdfRegid("*UDF Sparing Table", 0x0150);
        d.reallocationTableLength = 2;
        Bytes entries(2 * sizeof(SparingMapEntry));
        SparingMapEntry e{};
        e.originalLocation = kSparingAvailable;
        e.mappedLocation = 500;
        PutRecord(entries.data(), 0, e);
        // The entry is reused, so its mapped location is still 500. The second entry differs from
        // the first in its original location alone: 64 in place of the marker for an unused spare.
        e.originalLocation = 64;
        PutRecord(entries.data(), sizeof e, e);
        cases.push_back({"sparing table (OSTA 2.2.12)",
                         Encode(d, kTagSparingTable, 112, entries),
                         112,
                         {{48, 2, 2}, {56, 4, 0xFFFFFFFF}, {60, 4, 500}, {64, 4, 64}},
                         [](const Bytes& b) {
                             const auto second = GetRecord<SparingMapEntry>(b, sizeof(SparingTableHead) + 8);
                             ASSERT_TRUE(second);
                             EXPECT_EQ(second->mappedLocation.Get(), 500u);
                             // Two entries of 8 bytes end the table, so offset 16 is the first
                             // byte behind the buffer, and reading a record there must give
                             // nothing.
                             EXPECT_FALSE(GetRecord<SparingMapEntry>(b, sizeof(SparingTableHead) + 16));
                         }});
    }
    {
        FileSetDescriptor d{};
        d.fileSetNumber = 1;
        // A long allocation descriptor is the length followed by block and partition. The root's
        // is at 400, so its block is at 404; the one for the next extent follows the same scheme
        // at 448 and 452.
        d.rootDirectoryIcb.length = kSector;
        d.rootDirectoryIcb.location.block = 2;
        d.nextExtent.length = kSector;
        d.nextExtent.location.block = 40;
        cases.push_back({"file set descriptor (4/14.1)",
                         Encode(d, kTagFileSet, 1),
                         1,
                         {{40, 4, 1}, {400, 4, 2048}, {404, 4, 2}, {448, 4, 2048}, {452, 4, 40}},
                         nullptr});
    }
    {
        FileIdentifierHead d{};
        d.fileVersionNumber = 1;
        d.characteristics = kCharacteristicDirectory | kCharacteristicHidden;
        d.icb.length = kSector;
        d.icb.location.block = 77;
        d.implementationUseLength = 4;
        std::uint8_t name[32];
        // The name is stored with compression identifier 16 here, although its letters would fit
        // into one byte each. Four characters of two bytes and the identifier make the length 9
        // that byte 19 must hold.
        d.identifierLength = static_cast<std::uint8_t>(WriteCompressedName(name, KString(u"Dir\u00e9"), true));
        Bytes behind(4 + d.identifierLength, 0);
        std::copy(name, name + d.identifierLength, behind.begin() + 4);
        // The padding is added once the lengths in the head are set, because FileIdentifierLength
        // works from them: 38 + 4 + 9 = 51, rounded up to a multiple of four, 52. Without the
        // padding byte the length the descriptor tells would exceed its bytes.
        behind.resize(FileIdentifierLength(d) - sizeof d, 0);
        cases.push_back({"file identifier descriptor (4/14.4)",
                         Encode(d, kTagFileIdentifier, 3, behind),
                         3,
                         {{18, 1, 3}, {19, 1, 9}, {20, 4, 2048}, {24, 4, 77}, {36, 2, 4}, {42, 1, 16}},
                         [](const Bytes& b) {
                             const auto head = GetRecord<FileIdentifierHead>(b);
                             ASSERT_TRUE(head);
                             EXPECT_EQ(FileIdentifierLength(*head), 52u);
                             EXPECT_EQ(DecodeCompressedUnicode(b.data() + FileIdentifierNameOffset(*head),
                                                               head->identifierLength)
                                               .ToUtf8(),
                                       "Dir\xc3\xa9");
                         }});
    }
    for (const bool extended : {false, true}) {
        // The same entry as a file entry and as an extended file entry.
        IcbTag icb{};
        icb.strategyType = kStrategy4;
        icb.fileType = kFileTypeData;
        icb.flags = kAdLong;
        // A generic lambda serves both heads: they name these members alike but are unrelated
        // types that place some of them differently. The unique id, for one, is at 160 in a file
        // entry and at 200 in an extended one.
        auto fill = [&](auto& h) {
            h.icbTag = icb;
            h.informationLength = 0x123456789ull;
            h.accessTime = UDFTimestamp::FromTime(1000000000);
            h.modificationTime = UDFTimestamp::FromTime(1100000000);
            h.uniqueId = 0x55;
            h.extendedAttributesLength = 0;
            h.allocationDescriptorsLength = sizeof(LongAd);
        };
        LongAd ad{};
        // The two top bits of an extent length hold the extent type and the other 30 the bytes.
        // Type 3 gives 3 << 30 | 2048 = 0xC0000800, and the check takes both parts out again.
        ad.length = std::uint32_t{kExtentNextExtent} << kExtentTypeShift | 2048;
        ad.location.block = 9;
        ad.location.partition = 1;
        Bytes ads(sizeof ad);
        PutRecord(ads.data(), 0, ad);
        // The flag is captured by value because the check is stored in the case and runs after
        // this loop has ended.
        auto check = [extended](const Bytes& b) {
            const auto f = DecodeFileEntry(b.data(), b.size());
            ASSERT_TRUE(f);
            EXPECT_EQ(f->extended, extended);
            EXPECT_EQ(f->FileType(), kFileTypeData);
            EXPECT_EQ(f->AllocationType(), kAdLong);
            EXPECT_EQ(f->informationLength, 0x123456789ull);
            EXPECT_EQ(f->uniqueId, 0x55u);
            EXPECT_EQ(f->headSize, extended ? 216u : 176u);
            EXPECT_EQ(UDFTimestamp::ToKTime(f->modificationTime).GetTime(), 1100000000);
            // Allocation descriptors follow the extended attributes, which follow the head. The
            // offset must be built from the decoded head size, 176 or 216, since the two kinds of
            // entry differ in it.
            const auto read = GetRecord<LongAd>(b, f->headSize + f->extendedAttributesLength);
            ASSERT_TRUE(read);
            EXPECT_EQ(ExtentTypeOf(read->length.Get()), kExtentNextExtent);
            EXPECT_EQ(ExtentBytes(read->length.Get()), 2048u);
            // One byte less than the head must give no entry at all, and not one with its last
            // field missing.
            EXPECT_FALSE(DecodeFileEntry(b.data(), f->headSize - 1));
        };
        if (extended) {
            ExtendedFileEntryHead h{};
            fill(h);
            // The creation time exists in the extended head alone, so it is set outside the shared
            // lambda.
            h.creationTime = UDFTimestamp::FromTime(900000000);
            cases.push_back({"extended file entry (4/14.17)",
                             Encode(h, kTagExtendedFileEntry, 4, ads),
                             4,
                             {{20, 2, 4},
                              {27, 1, 5},
                              {34, 2, 1},
                              {56, 8, 0x123456789ull},
                              {200, 8, 0x55},
                              {212, 4, 16},
                              {216, 4, 0xC0000800},
                              {220, 4, 9},
                              {224, 2, 1}},
                             check});
        } else {
            FileEntryHead h{};
            fill(h);
            cases.push_back({"file entry (4/14.9)",
                             Encode(h, kTagFileEntry, 4, ads),
                             4,
                             {{20, 2, 4},
                              {27, 1, 5},
                              {34, 2, 1},
                              {56, 8, 0x123456789ull},
                              {160, 8, 0x55},
                              {172, 4, 16},
                              {176, 4, 0xC0000800},
                              {180, 4, 9}},
                             check});
        }
    }
    {
        AllocationExtentDescriptor d{};
        d.allocationDescriptorsLength = 16;
        // The 16 bytes of allocation descriptors behind the 24 of the fixed part are left zero,
        // since just their length matters here: the descriptor must tell 40 bytes.
        cases.push_back({"allocation extent descriptor (4/14.5)",
                         Encode(d, kTagAllocationExtent, 20, Bytes(16, 0)),
                         20,
                         {{20, 4, 16}},
                         nullptr});
    }
    {
        SpaceBitmapHead d{};
        // Bits and bytes are separate fields that have to agree: 64 blocks need 64 / 8 = 8 bytes.
        // The bitmap is filled with 0xFF so that its first byte, at 24, can be told from the
        // zeroed head.
        d.bitCount = 64;
        d.byteCount = 8;
        cases.push_back({"space bitmap descriptor (4/14.12)",
                         Encode(d, kTagSpaceBitmap, 0, Bytes(8, 0xFF)),
                         0,
                         {{16, 4, 64}, {20, 4, 8}, {24, 1, 0xFF}},
                         nullptr});
    }
    {
        UnallocatedSpaceEntryHead d{};
        // The allocation descriptors begin at 40, behind this length at 36, and 8 bytes of them
        // bring the entry to 48.
        d.allocationDescriptorsLength = 8;
        cases.push_back({"unallocated space entry (4/14.11)",
                         Encode(d, kTagUnallocatedSpaceEntry, 6, Bytes(8, 0)),
                         6,
                         {{36, 4, 8}},
                         nullptr});
    }
    // This record and the two after it set no fields of their own, so they have no positions to
    // compare and go through the common tag and length checks alone.
    cases.push_back({"indirect entry (4/14.7)", Encode(IndirectEntry{}, kTagIndirectEntry, 7), 7, {}, nullptr});
    cases.push_back({"terminal entry (4/14.8)", Encode(TerminalEntry{}, kTagTerminalEntry, 8), 8, {}, nullptr});
    cases.push_back(
            {"terminating descriptor (3/10.9)", Encode(TerminatingDescriptor{}, kTagTerminating, 37), 37, {}, nullptr});
    return cases;
}

}  // namespace

// Every descriptor the encoders write holds its fields at the standard's
// positions, passes the tag test at its location only, tells its whole
// length from its own fields (and none when they are cut off), and reads
// back through its decoder.
TEST(UDFDescriptors, EncodedDescriptorsDecodeAtTheStandardsPositions)
{
    for (const EncodedCase& c : EncodedCases()) {
        SCOPED_TRACE(c.name);
        const Bytes& b = c.bytes;
        for (const At& at : c.fields)
            EXPECT_EQ(LoadAt(b, at), at.value) << "at byte " << at.offset;
        // The third member is the expected value, which LoadAt ignores, so it is given as zero
        // here and in the next line.
        EXPECT_EQ(LoadAt(b, {6, 2, 0}), 1u);              // serial number
        // The CRC covers everything behind the 16-byte tag. A 40-byte descriptor must therefore
        // carry a CRC length of 24.
        EXPECT_EQ(LoadAt(b, {10, 2, 0}), b.size() - 16);  // CRC length
        EXPECT_TRUE(TagPasses(b.data(), b.size(), c.location));
        EXPECT_FALSE(TagPasses(b.data(), b.size(), c.location + 1));
        // The length comes back as an optional. Comparing it with the size also fails when it is
        // empty, so no separate test for a value is needed.
        EXPECT_EQ(DescriptorLength(b.data(), b.size()), b.size());
        if (c.check)
            c.check(b);

        // A changed byte behind the tag fails the CRC, one of the tag the checksum.
        Bytes flipped = b;
        flipped.back() ^= 0x01;
        // The variant that ignores the location is used from here on, so a refusal can come from
        // the damaged bytes alone and not from a wrong place.
        EXPECT_FALSE(TagPassesAnywhere(flipped.data(), flipped.size()));
        // The copy is taken afresh so that the tag byte is the one change. With the last byte
        // still altered, the CRC would refuse the descriptor whatever the checksum did.
        flipped = b;
        flipped[2] ^= 0x01;
        // Byte 4 holds the stored checksum of the tag. It was not updated for the change in byte
        // 2, so the recomputed one has to differ.
        EXPECT_NE(TagChecksum(flipped.data()), flipped[4]);
        EXPECT_FALSE(TagPassesAnywhere(flipped.data(), flipped.size()));
        // Fewer bytes than the CRC covers.
        EXPECT_FALSE(TagPassesAnywhere(b.data(), b.size() - 1));
        // Fifteen bytes do not even hold the tag, so there is no length to tell.
        EXPECT_FALSE(DescriptorLength(b.data(), 15));
    }
    // An empty sector needs a refusal of its own: its checksum over zeros is zero and matches the
    // stored one, and a CRC length of zero leaves nothing for the CRC to catch.
    const Bytes zero(512, 0);
    EXPECT_FALSE(TagPassesAnywhere(zero.data(), zero.size()));
    Bytes unknown = zero;
    unknown[0] = 11;  // no descriptor of ECMA-167 has tag identifier 11
    EXPECT_FALSE(DescriptorLength(unknown.data(), unknown.size()));
    // A length field beyond the bytes given tells no length.
    Bytes lvd(sizeof(LogicalVolumeDescriptor), 0);
    lvd[0] = kTagLogicalVolume;
    // The map table length is a 4-byte field. With three of its bytes there is no length; with all
    // four the length is known, even though the rest of the descriptor is not given. A reader can
    // thus learn how much to read from a first part. The field is zero here, which leaves the
    // fixed part.
    EXPECT_FALSE(DescriptorLength(lvd.data(), offsetof(LogicalVolumeDescriptor, mapTableLength) + 3));
    EXPECT_EQ(DescriptorLength(lvd.data(), offsetof(LogicalVolumeDescriptor, mapTableLength) + 4),
              sizeof(LogicalVolumeDescriptor));
}

TEST(UDFDescriptors, RecognitionSequenceHeadsAndTheOtherFields)
{
    // The structure descriptors of the recognition sequence carry no tag. They are known by a type
    // byte, five letters and a version, which is what the first bytes compare.
    const auto bea = StructureDescriptorHead(kBeginningExtendedArea);
    const std::uint8_t expected[8] = {0, 'B', 'E', 'A', '0', '1', 1, 0};
    EXPECT_TRUE(std::equal(bea.begin(), bea.end(), expected));
    // The descriptor version depends on the UDF revision: 2 for 1.50 and 3 for 2.00.
    EXPECT_EQ(DescriptorVersion(0x0150), 2);
    EXPECT_EQ(DescriptorVersion(0x0200), 3);

    // d-strings: the used length in the last byte, cut to the field.
    struct DString {
        Bytes field;
        std::string text;
    };
    // The last byte counts the compression identifier with the text: 4 is the identifier and three
    // letters, 5 the identifier and two characters of two bytes. With 200, the 7 bytes before the
    // length are used, which gives six characters, the three zeros among them. The explicit size
    // of 6 keeps those zeros in the expected string.
    const DString dstrings[] = {
            {{8, 'a', 'b', 'c', 0, 0, 0, 4}, "abc"},
            {{16, 0, 'a', 0x00, 0xE9, 0, 0, 5}, "a\xc3\xa9"},
            {{8, 'a', 'b', 'c', 0, 0, 0, 200}, std::string("abc\0\0\0", 6)},  // the length is cut to the field
            {{0, 0, 0, 0, 0, 0, 0, 0}, ""},
    };
    for (const DString& d : dstrings)
        EXPECT_EQ(DecodeDString(d.field.data(), d.field.size()).ToUtf8(), d.text);
    std::uint8_t field[32] = {};
    // With true as the last argument the text goes through the wide form, as the file name above
    // did; the decoder must find the form from the field itself.
    WriteDString(field, KString("Quillon"), sizeof field, true);
    EXPECT_EQ(DecodeDString(field, sizeof field).ToUtf8(), "Quillon");
}

// --- volumes written by mkudffs ----------------------------------------------

namespace {

// The revision is kept twice: as the text mkudffs takes on its command line and as the number the
// descriptors store. The order of the maps is the order they must have in the logical volume
// descriptor.
struct Reference {
    const char* name;
    const char* mediaType;
    const char* revision;
    std::uint16_t revisionValue;
    const char* blocks;
    std::vector<const char*> maps;  // type 2 map identifiers; nullptr: a type 1 map
    std::uint16_t entryTag;         // of the root's entry
};

// Two kinds of lines are kept apart: plain key=value pairs, and areas of the image. An area type
// can occur several times, as anchors do, so each type has a list in the order of the report.
struct Udfinfo {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> areas;  // type -> start, blocks

    // This gives the first area of the type. A type that was not reported throws from at(); a list
    // that exists has at least one entry, because lists come into being by adding one.
    std::uint32_t Start(const std::string& type) const { return areas.at(type).front().first; }
    std::uint32_t Blocks(const std::string& type) const { return areas.at(type).front().second; }
};

// The report is parsed line by line, and lines that fit neither form are dropped. A failed run is
// recorded as a test failure, but parsing goes on, and the missing keys then throw where they are
// asked for.
Udfinfo RunUdfinfo(const std::string& image)
{
    Udfinfo info;
    const qlntest::ToolRun run = qlntest::RunTool({"udfinfo", image});
    EXPECT_TRUE(run.Ok()) << run.Output();
    std::istringstream lines(run.out);
    for (std::string l; std::getline(lines, l);) {
        unsigned start = 0, blocks = 0;
        char type[32] = {};
        // Area lines contain '=' too, so this form has to be tried first; otherwise they would
        // land among the values under the key "start". The width of 31 leaves room for the
        // terminating zero in the buffer of 32.
        if (std::sscanf(l.c_str(), "start=%u, blocks=%u, type=%31s", &start, &blocks, type) == 3)
            info.areas[type].emplace_back(start, blocks);
        else if (const auto eq = l.find('='); eq != std::string::npos)
            info.values[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return info;
}

std::string Text(const KString& s) { return s.ToUtf8(); }

}  // namespace

// The descriptors of mkudffs volumes (a physical partition at 2.01, a
// sparable one at 1.50, a virtual one at 2.50) decode to what udfinfo
// reports of the image: the places of the sequences, anchors, partition and
// integrity descriptor, the identifiers, the revision, the counts, and the
// root directory's entry and identifiers.
TEST(UDFDescriptors, MkudffsVolumesDecodeAsUdfinfoReportsThem)
{
    QLN_REQUIRE_TOOLS("mkudffs", "udfinfo");
    // The three volumes cover the kinds of partition map and both kinds of root entry. The one
    // with a virtual partition has two maps, because the virtual partition lies on a physical one
    // that needs a type 1 map of its own.
    const Reference references[] = {
            {"hd201", "hd", "2.01", 0x0201, "300", {nullptr}, kTagExtendedFileEntry},
            {"dvdrw150", "dvdrw", "1.50", 0x0150, "2000", {kSparablePartitionId}, kTagFileEntry},
            {"bdr250", "bdr", "2.50", 0x0250, "3000", {nullptr, kVirtualPartitionId}, kTagExtendedFileEntry},
    };
    ScratchDir scratch;
    for (const Reference& ref : references) {
        SCOPED_TRACE(ref.name);
        const std::string path = scratch.Path(std::string(ref.name) + ".img");
        // The block size given here must equal kSector, since the helpers below turn block numbers
        // into byte offsets with that constant.
        ASSERT_TRUE(qlntest::RunToolOk({"mkudffs", "-b", "2048", "--uuid=0123456789abcdef", "--label=Reference",
                                        std::string("--media-type=") + ref.mediaType,
                                        std::string("--udfrev=") + ref.revision, path, ref.blocks})
                            .Ok());
        const Bytes image = qlntest::ReadFileBytes(path);
        const Udfinfo info = RunUdfinfo(path);
        auto sector = [&](std::uint32_t lba) {
            return Bytes(image.begin() + lba * kSector, image.begin() + (lba + 1) * kSector);
        };
        // A descriptor read as a reader reads it: cut to its length, its tag tested.
        // Its tag location is the sector, or the block of its partition.
        auto descriptor = [&](std::uint32_t lba, std::uint32_t location) {
            Bytes d = sector(lba);
            const auto length = DescriptorLength(d.data(), d.size());
            EXPECT_TRUE(length && *length <= kSector) << lba;
            // Without a length the 16 bytes of the tag are kept, so callers can still read the
            // identifier, and the decoders then fail on the missing rest.
            d.resize(length.value_or(16));
            EXPECT_TRUE(TagPasses(d.data(), d.size(), location)) << lba;
            return d;
        };

        // Volume recognition sequence (ECMA-167 2/8.3).
        const std::uint32_t vrs = info.Start("VRS");
        const auto bea = StructureDescriptorHead(kBeginningExtendedArea);
        EXPECT_TRUE(std::equal(bea.begin(), bea.end(), image.begin() + vrs * kSector));
        // The NSR descriptor follows the beginning one in the next sector. Its identifier depends
        // on the revision: the volume at 1.50 has NSR02, those at 2.01 and 2.50 have NSR03.
        const auto nsr = GetRecord<VolumeStructureDescriptor>(sector(vrs + 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(nsr->identifier), 5),
                  ref.revisionValue < 0x0200 ? kNsr02 : kNsr03);

        // The anchors point at the sequences udfinfo found.
        for (const auto& [lba, ignored] : info.areas.at("ANCHOR")) {
            const auto anchor = GetRecord<AnchorVolumeDescriptorPointer>(descriptor(lba, lba));
            ASSERT_TRUE(anchor);
            EXPECT_EQ(anchor->mainSequence.location.Get(), info.Start("MVDS"));
            // The descriptor gives the length in bytes, udfinfo in blocks, hence the factor.
            EXPECT_EQ(anchor->mainSequence.length.Get(), info.Blocks("MVDS") * kSector);
            EXPECT_EQ(anchor->reserveSequence.location.Get(), info.Start("RVDS"));
        }
        EXPECT_EQ(info.Start("ANCHOR"), kAnchorSector);

        // The main sequence, descriptor by descriptor.
        std::map<std::uint16_t, Bytes> sequence;
        // The walk ends at the terminating descriptor, or at the end of the area if there is none.
        // It must not go on behind the terminator, because descriptor() would report the unused
        // sectors there as bad tags.
        for (std::uint32_t lba = info.Start("MVDS"); lba < info.Start("MVDS") + info.Blocks("MVDS"); ++lba) {
            const Bytes d = descriptor(lba, lba);
            // Descriptors are collected by identifier so that the checks below do not depend on
            // their order. If an identifier occurs twice, the later descriptor replaces the
            // earlier. One that is missing yields empty bytes on lookup, and the ASSERT on its
            // record then ends the test.
            sequence[TagIdentifier(d.data())] = d;
            if (TagIdentifier(d.data()) == kTagTerminating)
                break;
        }
        const auto pvd = GetRecord<PrimaryVolumeDescriptor>(sequence[kTagPrimaryVolume]);
        ASSERT_TRUE(pvd);
        EXPECT_EQ(Text(DecodeDString(pvd->volumeIdentifier, sizeof pvd->volumeIdentifier)), info.values.at("vid"));
        EXPECT_EQ(Text(DecodeDString(pvd->volumeSetIdentifier, sizeof pvd->volumeSetIdentifier)),
                  info.values.at("fullvsid"));
        EXPECT_EQ(Text(RegidText(pvd->applicationIdentifier)), info.values.at("appid"));
        EXPECT_EQ(Text(RegidText(pvd->implementationIdentifier)), info.values.at("impid"));
        // The recording time is the moment mkudffs ran, so it can just be held against the clock:
        // one day either way is accepted.
        EXPECT_LT(std::llabs(UDFTimestamp::ToKTime(pvd->recordingTime).GetTime() - std::time(nullptr)), 86400);

        const Bytes& lvdBytes = sequence[kTagLogicalVolume];
        const auto lvd = GetRecord<LogicalVolumeDescriptor>(lvdBytes);
        ASSERT_TRUE(lvd);
        // The values of udfinfo are text, so numbers from the descriptors are turned into text for
        // the comparison.
        EXPECT_EQ(std::to_string(lvd->logicalBlockSize.Get()), info.values.at("blocksize"));
        EXPECT_EQ(Text(DecodeDString(lvd->logicalVolumeIdentifier, sizeof lvd->logicalVolumeIdentifier)),
                  info.values.at("lvid"));
        EXPECT_TRUE(RegidNames(lvd->domainIdentifier, "*OSTA UDF Compliant"));
        EXPECT_EQ(UdfRevisionOf(lvd->domainIdentifier), ref.revisionValue);
        EXPECT_EQ(lvd->integritySequence.location.Get(), info.Start("LVID"));
        ASSERT_EQ(lvd->mapCount.Get(), ref.maps.size());
        // The position moves on by the length each map gives for itself. For the volume with two
        // maps it goes from 440 to 446 and then to 510, and after the last map it must be at the
        // end of the descriptor.
        std::size_t at = sizeof(LogicalVolumeDescriptor);
        for (const char* id : ref.maps) {
            // Read before the kind of map is known, this can be empty without an error: a type 1
            // map at the end leaves 6 bytes, too few for a type 2 head. It is therefore asserted
            // behind the branch for type 1.
            const auto head = GetRecord<Type2MapHead>(lvdBytes, at);
            if (id == nullptr) {
                const auto map = GetRecord<Type1PartitionMap>(lvdBytes, at);
                ASSERT_TRUE(map);
                EXPECT_EQ(map->type, kPartitionMapType1);
                at += map->length;
                continue;
            }
            ASSERT_TRUE(head);
            EXPECT_EQ(head->type, kPartitionMapType2);
            EXPECT_EQ(head->length, kType2MapLength);
            EXPECT_TRUE(RegidNames(head->partitionTypeIdentifier, id));
            at += head->length;
        }
        EXPECT_EQ(at, lvdBytes.size());

        const auto pd = GetRecord<PartitionDescriptor>(sequence[kTagPartition]);
        ASSERT_TRUE(pd);
        // This start is the base for the block numbers further down, so the walk to the root
        // directory depends on it.
        EXPECT_EQ(pd->startingLocation.Get(), info.Start("PSPACE"));
        EXPECT_EQ(pd->length.Get(), info.Blocks("PSPACE"));
        EXPECT_TRUE(RegidNames(pd->contents, ref.revisionValue < 0x0200 ? "+NSR02" : "+NSR03"));
        const auto iuvd = GetRecord<ImplementationUseVolumeDescriptor>(sequence[kTagImplementationUse]);
        ASSERT_TRUE(iuvd);
        EXPECT_TRUE(RegidNames(iuvd->implementationIdentifier, "*UDF LV Info"));

        // The integrity descriptor's counts (OSTA UDF 2.2.6.4).
        const Bytes lvidBytes = descriptor(info.Start("LVID"), info.Start("LVID"));
        const auto lvid = GetRecord<LogicalVolumeIntegrityDescriptor>(lvidBytes);
        ASSERT_TRUE(lvid);
        const auto use = GetRecord<IntegrityImplementationUse>(lvidBytes, IntegrityImplementationUseOffset(*lvid));
        ASSERT_TRUE(use);
        // For the volume with a virtual partition the counts are taken from the header of its
        // allocation table, which is compared in the next branch.
        if (ref.maps.back() != kVirtualPartitionId) {
            EXPECT_EQ(std::to_string(use->fileCount.Get()), info.values.at("numfiles"));
            EXPECT_EQ(std::to_string(use->directoryCount.Get()), info.values.at("numdirs"));
        }

        if (ref.maps.back() == kVirtualPartitionId) {
            // The allocation table's entry is the track's last sector; its
            // header holds the counts (OSTA UDF 2.2.11).
            const std::uint32_t vat = static_cast<std::uint32_t>(std::stoul(info.values.at("vatblock")));
            // udfinfo gives the sector in the image, while the tag holds the block within the
            // partition. With a partition starting at 257, sector 300 would have to carry 43.
            const Bytes entry = descriptor(vat, vat - pd->startingLocation.Get());
            const auto fields = DecodeFileEntry(entry.data(), entry.size());
            ASSERT_TRUE(fields);
            EXPECT_EQ(fields->FileType(), kFileTypeVat);
            ASSERT_EQ(fields->AllocationType(), kAdEmbedded);
            // Embedded data lies where the allocation descriptors would otherwise begin, behind
            // the head and the extended attributes, so the header is read straight from the
            // entry's bytes.
            const auto header = GetRecord<VatHeader>(entry, fields->headSize + fields->extendedAttributesLength);
            ASSERT_TRUE(header);
            EXPECT_EQ(std::to_string(header->fileCount.Get()), info.values.at("numfiles"));
            EXPECT_EQ(std::to_string(header->directoryCount.Get()), info.values.at("numdirs"));
            // The walk below adds block numbers directly to the partition's start and does not
            // look them up in an allocation table, so it is left out for this volume.
            continue;
        }
        if (ref.maps.front() == kSparablePartitionId) {
            // The sparable map is the first and sole map of its volume, so it starts right behind
            // the fixed part of the descriptor.
            const auto map = GetRecord<SparablePartitionMap>(lvdBytes, sizeof(LogicalVolumeDescriptor));
            ASSERT_TRUE(map);
            EXPECT_EQ(map->tableLocations[0].Get(), info.Start("STABLE"));
            const Bytes table = descriptor(info.Start("STABLE"), info.Start("STABLE"));
            const auto head = GetRecord<SparingTableHead>(table);
            ASSERT_TRUE(head);
            EXPECT_TRUE(RegidNames(head->identifier, "*UDF Sparing Table"));
            const auto first = GetRecord<SparingMapEntry>(table, sizeof *head);
            ASSERT_TRUE(first);
            // The table's first entry must map to the first block of the spare area that udfinfo
            // reports.
            EXPECT_EQ(first->mappedLocation.Get(), info.Start("SSPACE"));
        }

        // The file set and the root directory's entry and identifiers.
        const std::uint32_t start = pd->startingLocation.Get();
        const Bytes fsdBytes = sector(start + lvd->fileSetLocation.location.block.Get());
        const auto fsd = GetRecord<FileSetDescriptor>(fsdBytes);
        ASSERT_TRUE(fsd);
        // The file set is read from its sector in the image, but its tag is tested against the
        // block number within the partition, and so is the root's below.
        EXPECT_TRUE(TagPasses(fsdBytes.data(), sizeof *fsd, lvd->fileSetLocation.location.block.Get()));
        EXPECT_EQ(Text(DecodeDString(fsd->fileSetIdentifier, sizeof fsd->fileSetIdentifier)), info.values.at("fsid"));
        const std::uint32_t rootBlock = fsd->rootDirectoryIcb.location.block.Get();
        Bytes root = sector(start + rootBlock);
        EXPECT_EQ(TagIdentifier(root.data()), ref.entryTag);
        // A missing length throws here and fails the test. The cut comes before the tag test and
        // the decoding, so both work on the entry's own bytes and not on what follows in the
        // sector.
        root.resize(DescriptorLength(root.data(), root.size()).value());
        EXPECT_TRUE(TagPasses(root.data(), root.size(), rootBlock));
        const auto entry = DecodeFileEntry(root.data(), root.size());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->extended, ref.entryTag == kTagExtendedFileEntry);
        EXPECT_EQ(entry->FileType(), kFileTypeDirectory);
        EXPECT_EQ(entry->icbTag.strategyType.Get(), kStrategy4);
        // The root's identifiers, embedded or in one extent.
        Bytes identifiers;
        const std::size_t data = entry->headSize + entry->extendedAttributesLength;
        if (entry->AllocationType() == kAdEmbedded) {
            // In the embedded case the field for the length of the allocation descriptors gives
            // the length of the data itself.
            identifiers.assign(root.begin() + data, root.begin() + data + entry->allocationDescriptorsLength);
        } else {
            ASSERT_EQ(entry->AllocationType(), kAdShort);
            const auto ad = GetRecord<ShortAd>(root, data);
            ASSERT_TRUE(ad);
            identifiers = sector(start + ad->position.Get());
            // The length still carries the extent type in its top bits, which ExtentBytes takes
            // off. One sector is read, so this works for an extent of up to 2048 bytes, enough for
            // the root of a new volume.
            identifiers.resize(ExtentBytes(ad->length.Get()));
        }
        EXPECT_EQ(identifiers.size(), entry->informationLength);
        // The first identifier of a directory is the entry for its parent. The root is its own
        // parent, so the entry must point back to the root's block.
        const auto parent = GetRecord<FileIdentifierHead>(identifiers);
        ASSERT_TRUE(parent);
        // The location is left out of this test; the tag's checksum and CRC are checked over the
        // length the identifier's own fields give.
        EXPECT_TRUE(TagPassesAnywhere(identifiers.data(), FileIdentifierLength(*parent)));
        EXPECT_EQ(DescriptorLength(identifiers.data(), identifiers.size()), FileIdentifierLength(*parent));
        EXPECT_NE(parent->characteristics & kCharacteristicParent, 0);
        EXPECT_NE(parent->characteristics & kCharacteristicDirectory, 0);
        EXPECT_EQ(parent->icb.location.block.Get(), rootBlock);
    }
}
