// The on-disc records of a UDF volume (ECMA-167 3rd edition as profiled by
// OSTA UDF 1.02-2.60), declared byte for byte: every field is a byte array
// read and written little-endian through foundation/ByteOrder.h, so a record
// has no padding, alignment 1 and the standard's size. Each record's size and
// the position of its fields are fixed by static_assert against the clause
// that defines it. A record is filled as a value and copied into its sector,
// and read by copying it out of the bytes read (UDFDescriptors.h): the UDF
// builder and the UDF reader both go through these declarations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/ByteOrder.h"

namespace FileSys::UDFLib {

// Little-endian fields (ECMA-167 1/7.1.3 to 7.1.5).
template <class Value>
struct LeField {
    std::uint8_t b[sizeof(Value)];
    LeField& operator=(Value v)
    {
        if constexpr (sizeof(Value) == 2)
            StoreLE16(b, v);
        else if constexpr (sizeof(Value) == 4)
            StoreLE32(b, v);
        else
            StoreLE64(b, v);
        return *this;
    }
    Value Get() const
    {
        if constexpr (sizeof(Value) == 2)
            return LoadLE16(b);
        else if constexpr (sizeof(Value) == 4)
            return LoadLE32(b);
        else
            return LoadLE64(b);
    }
};
using Le16 = LeField<std::uint16_t>;
using Le32 = LeField<std::uint32_t>;
using Le64 = LeField<std::uint64_t>;

// Tag identifiers (ECMA-167 3/7.2.1, 4/7.2.1).
enum TagId : std::uint16_t {
    kTagSparingTable = 0,  // OSTA UDF 2.2.12
    kTagPrimaryVolume = 1,
    kTagAnchor = 2,
    kTagPointer = 3,
    kTagImplementationUse = 4,
    kTagPartition = 5,
    kTagLogicalVolume = 6,
    kTagUnallocatedSpace = 7,
    kTagTerminating = 8,
    kTagIntegrity = 9,
    kTagFileSet = 256,
    kTagFileIdentifier = 257,
    kTagAllocationExtent = 258,
    kTagIndirectEntry = 259,
    kTagTerminalEntry = 260,
    kTagFileEntry = 261,
    kTagExtendedAttributeHeader = 262,
    kTagUnallocatedSpaceEntry = 263,
    kTagSpaceBitmap = 264,
    kTagExtendedFileEntry = 266,
};

// Descriptor tag (ECMA-167 3/7.2).
struct DescriptorTag {
    Le16 identifier;
    Le16 version;
    std::uint8_t checksum;
    std::uint8_t reserved;
    Le16 serialNumber;
    Le16 crc;
    Le16 crcLength;
    Le32 location;
};

// Timestamp (ECMA-167 1/7.3).
struct TimestampField {
    Le16 typeAndTimeZone;
    Le16 year;
    std::uint8_t month, day, hour, minute, second;
    std::uint8_t centiseconds, hundredsOfMicroseconds, microseconds;
};

// Entity identifier (ECMA-167 1/7.4); the suffix of a UDF identifier starts
// with the UDF revision (OSTA UDF 2.1.5.3).
struct Regid {
    std::uint8_t flags;
    std::uint8_t identifier[23];
    std::uint8_t suffix[8];
};

// Character set specification (ECMA-167 1/7.2.1).
struct Charspec {
    std::uint8_t type;
    std::uint8_t information[63];
};

// Extent descriptor (ECMA-167 3/7.1).
struct ExtentAd {
    Le32 length;
    Le32 location;
};

// Recorded address (ECMA-167 4/7.1).
struct LbAddr {
    Le32 block;
    Le16 partition;
};

// Short and long allocation descriptors (ECMA-167 4/14.14.1, 4/14.14.2).
// The top two bits of a length are the extent's type (4/14.14.1.1).
struct ShortAd {
    Le32 length;
    Le32 position;
};

struct LongAd {
    Le32 length;
    LbAddr location;
    std::uint8_t implementationUse[6];  // OSTA UDF 2.3.4.3: flags (16-bit), unique ID (32-bit)
};
constexpr std::size_t kLongAdUniqueId = 2;  // in the implementation use

constexpr std::uint32_t kExtentLengthMask = 0x3FFFFFFF;
constexpr int kExtentTypeShift = 30;
enum ExtentType : std::uint8_t {
    kExtentRecorded = 0,
    kExtentAllocated = 1,     // allocated but not recorded
    kExtentNotAllocated = 2,  // neither
    kExtentNextExtent = 3,    // the next extent of allocation descriptors (4/14.5)
};

// Volume structure descriptor (ECMA-167 2/9.1): BEA01, NSR02/NSR03, TEA01.
struct VolumeStructureDescriptor {
    std::uint8_t type;
    std::uint8_t identifier[5];
    std::uint8_t version;
    std::uint8_t data[2041];
};

// Standard identifiers of the volume recognition sequence (ECMA-167 2/9.2,
// 2/9.3, 3/9.1), and the type and version of its descriptors (2/9.1.1,
// 2/9.1.3).
constexpr char kBeginningExtendedArea[] = "BEA01";
constexpr char kNsr02[] = "NSR02";
constexpr char kNsr03[] = "NSR03";
constexpr char kTerminatingExtendedArea[] = "TEA01";
constexpr std::uint8_t kStructureDescriptorType = 0;
constexpr std::uint8_t kStructureDescriptorVersion = 1;

// The first eight bytes of a volume structure descriptor with the
// identifier: type, identifier, version and the first data byte 0.
constexpr std::array<std::uint8_t, 8> StructureDescriptorHead(const char (&identifier)[6])
{
    std::array<std::uint8_t, 8> head{};
    head[0] = kStructureDescriptorType;
    for (std::size_t i = 0; i < 5; ++i)
        head[1 + i] = static_cast<std::uint8_t>(identifier[i]);
    head[6] = kStructureDescriptorVersion;
    return head;
}

// The tag and sequence number every volume descriptor starts with
// (ECMA-167 3/10.1.2, 3/10.4.2, 3/10.5.2, 3/10.6.2, 3/10.8.2).
struct VolumeDescriptorHead {
    DescriptorTag tag;
    Le32 sequenceNumber;
};

// Primary volume descriptor (ECMA-167 3/10.1).
struct PrimaryVolumeDescriptor {
    DescriptorTag tag;
    Le32 sequenceNumber;
    Le32 primaryNumber;
    std::uint8_t volumeIdentifier[32];
    Le16 volumeSequenceNumber;
    Le16 maximumVolumeSequenceNumber;
    Le16 interchangeLevel;
    Le16 maximumInterchangeLevel;
    Le32 characterSetList;
    Le32 maximumCharacterSetList;
    std::uint8_t volumeSetIdentifier[128];
    Charspec descriptorCharacterSet;
    Charspec explanatoryCharacterSet;
    ExtentAd volumeAbstract;
    ExtentAd volumeCopyright;
    Regid applicationIdentifier;
    TimestampField recordingTime;
    Regid implementationIdentifier;
    std::uint8_t implementationUse[64];
    Le32 predecessorLocation;
    Le16 flags;
    std::uint8_t reserved[22];
};

// Anchor volume descriptor pointer (ECMA-167 3/10.2), recorded at sector
// 256 of the volume, at its last sector N or at N - 256 (3/8.4.2.1).
constexpr std::uint32_t kAnchorSector = 256;

struct AnchorVolumeDescriptorPointer {
    DescriptorTag tag;
    ExtentAd mainSequence;
    ExtentAd reserveSequence;
    std::uint8_t reserved[480];
};

// Volume descriptor pointer (ECMA-167 3/10.3).
struct VolumeDescriptorPointer {
    DescriptorTag tag;
    Le32 sequenceNumber;
    ExtentAd nextSequence;
    std::uint8_t reserved[484];
};

// Implementation use volume descriptor (ECMA-167 3/10.4) with the logical
// volume information of OSTA UDF 2.2.7.2.
struct ImplementationUseVolumeDescriptor {
    DescriptorTag tag;
    Le32 sequenceNumber;
    Regid implementationIdentifier;  // "*UDF LV Info"
    Charspec lviCharset;
    std::uint8_t logicalVolumeIdentifier[128];
    std::uint8_t lvInfo1[36];
    std::uint8_t lvInfo2[36];
    std::uint8_t lvInfo3[36];
    Regid implementationId;
    std::uint8_t implementationUse[128];
};

// Partition header descriptor (ECMA-167 4/14.3): the contents use of a
// partition descriptor whose contents are NSR02 or NSR03.
struct PartitionHeaderDescriptor {
    ShortAd unallocatedSpaceTable;
    ShortAd unallocatedSpaceBitmap;
    ShortAd partitionIntegrityTable;
    ShortAd freedSpaceTable;
    ShortAd freedSpaceBitmap;
    std::uint8_t reserved[88];
};

// Partition descriptor (ECMA-167 3/10.5).
struct PartitionDescriptor {
    DescriptorTag tag;
    Le32 sequenceNumber;
    Le16 flags;
    Le16 number;
    Regid contents;
    PartitionHeaderDescriptor contentsUse;
    Le32 accessType;
    Le32 startingLocation;
    Le32 length;
    Regid implementationIdentifier;
    std::uint8_t implementationUse[128];
    std::uint8_t reserved[156];
};

// Logical volume descriptor (ECMA-167 3/10.6) up to its partition maps,
// which follow it (mapTableLength bytes).
struct LogicalVolumeDescriptor {
    DescriptorTag tag;
    Le32 sequenceNumber;
    Charspec descriptorCharacterSet;
    std::uint8_t logicalVolumeIdentifier[128];
    Le32 logicalBlockSize;
    Regid domainIdentifier;
    LongAd fileSetLocation;  // logical volume contents use (OSTA UDF 2.2.4.4)
    Le32 mapTableLength;
    Le32 mapCount;
    Regid implementationIdentifier;
    std::uint8_t implementationUse[128];
    ExtentAd integritySequence;
};

// Unallocated space descriptor (ECMA-167 3/10.8) up to its extent
// descriptors (descriptorCount of them follow).
struct UnallocatedSpaceDescriptor {
    DescriptorTag tag;
    Le32 sequenceNumber;
    Le32 descriptorCount;
};

// Terminating descriptor (ECMA-167 3/10.9, 4/14.2).
struct TerminatingDescriptor {
    DescriptorTag tag;
    std::uint8_t reserved[496];
};

// Logical volume integrity descriptor (ECMA-167 3/10.10) up to its tables:
// partitionCount free space entries and as many size entries (32-bit each)
// follow, then implementationUseLength bytes of implementation use.
struct LogicalVolumeIntegrityDescriptor {
    DescriptorTag tag;
    TimestampField recordingTime;
    Le32 integrityType;
    ExtentAd nextIntegrityExtent;
    Le64 nextUniqueId;  // logical volume header descriptor (ECMA-167 4/14.15)
    std::uint8_t contentsUseRest[24];
    Le32 partitionCount;
    Le32 implementationUseLength;
};

// One entry of the integrity descriptor's free space and size tables.
using IntegrityTableEntry = Le32;

// Implementation use of the integrity descriptor (OSTA UDF 2.2.6.4).
struct IntegrityImplementationUse {
    Regid implementationId;
    Le32 fileCount;
    Le32 directoryCount;
    Le16 minimumReadRevision;
    Le16 minimumWriteRevision;
    Le16 maximumWriteRevision;
};

// Partition maps (ECMA-167 3/10.7.2, 3/10.7.3; OSTA UDF 2.2.8 to 2.2.10).
enum PartitionMapType : std::uint8_t { kPartitionMapType1 = 1, kPartitionMapType2 = 2 };

struct Type1PartitionMap {
    std::uint8_t type;
    std::uint8_t length;
    Le16 volumeSequenceNumber;
    Le16 partitionNumber;
};

struct Type2MapHead {
    std::uint8_t type;
    std::uint8_t length;
    std::uint8_t reserved[2];
    Regid partitionTypeIdentifier;
    Le16 volumeSequenceNumber;
    Le16 partitionNumber;
};

// Every type 2 map of UDF is 64 bytes long, the type 1 map 6.
constexpr std::uint8_t kType2MapLength = 64;

// Partition type identifiers of the type 2 maps (OSTA UDF 2.2.8 to 2.2.10).
constexpr char kVirtualPartitionId[] = "*UDF Virtual Partition";
constexpr char kSparablePartitionId[] = "*UDF Sparable Partition";
constexpr char kMetadataPartitionId[] = "*UDF Metadata Partition";

struct SparablePartitionMap {
    Type2MapHead head;
    Le16 packetLength;
    std::uint8_t tableCount;
    std::uint8_t reserved;
    Le32 tableSize;
    Le32 tableLocations[4];
};

struct VirtualPartitionMap {
    Type2MapHead head;
    std::uint8_t reserved[24];
};

struct MetadataPartitionMap {
    Type2MapHead head;
    Le32 metadataFileLocation;
    Le32 mirrorFileLocation;
    Le32 bitmapFileLocation;
    Le32 allocationUnitSize;
    Le16 alignmentUnitSize;
    std::uint8_t flags;
    std::uint8_t reserved[5];
};

// Sparing table (OSTA UDF 2.2.12) up to its map entries
// (reallocationTableLength of them follow).
struct SparingTableHead {
    DescriptorTag tag;
    Regid identifier;
    Le16 reallocationTableLength;
    std::uint8_t reserved[2];
    Le32 sequenceNumber;
};

struct SparingMapEntry {
    Le32 originalLocation;
    Le32 mappedLocation;
};

// Original locations from this one on map no packet: FFFFFFF0h marks a
// defective spare packet, FFFFFFFFh one that is available.
constexpr std::uint32_t kSparingFirstUnmapped = 0xFFFFFFF0;
constexpr std::uint32_t kSparingAvailable = 0xFFFFFFFF;

// File set descriptor (ECMA-167 4/14.1).
struct FileSetDescriptor {
    DescriptorTag tag;
    TimestampField recordingTime;
    Le16 interchangeLevel;
    Le16 maximumInterchangeLevel;
    Le32 characterSetList;
    Le32 maximumCharacterSetList;
    Le32 fileSetNumber;
    Le32 fileSetDescriptorNumber;
    Charspec logicalVolumeIdentifierCharset;
    std::uint8_t logicalVolumeIdentifier[128];
    Charspec fileSetCharset;
    std::uint8_t fileSetIdentifier[32];
    std::uint8_t copyrightFileIdentifier[32];
    std::uint8_t abstractFileIdentifier[32];
    LongAd rootDirectoryIcb;
    Regid domainIdentifier;
    LongAd nextExtent;
    LongAd systemStreamDirectoryIcb;
    std::uint8_t reserved[32];
};

// ICB tag (ECMA-167 4/14.6).
struct IcbTag {
    Le32 priorRecordedEntries;
    Le16 strategyType;
    std::uint8_t strategyParameter[2];
    Le16 maximumEntries;
    std::uint8_t reserved;
    std::uint8_t fileType;
    LbAddr parentIcb;
    Le16 flags;
};

// Strategy types (ECMA-167 4/14.6.2, 4/A.5; OSTA UDF 2.3.5.1).
constexpr std::uint16_t kStrategy4 = 4;
constexpr std::uint16_t kStrategy4096 = 4096;

// ICB file types (ECMA-167 4/14.6.6, OSTA UDF 2.3.5.2).
enum FileType : std::uint8_t {
    kFileTypeUnspecified = 0,  // the revision 1.50 virtual allocation table
    kFileTypeDirectory = 4,
    kFileTypeData = 5,
    kFileTypeStreamDirectory = 13,
    kFileTypeVat = 248,
    kFileTypeRealTime = 249,
    kFileTypeMetadata = 250,
    kFileTypeMetadataMirror = 251,
    kFileTypeMetadataBitmap = 252,
};

// ICB flags (ECMA-167 4/14.6.8): the type of the allocation descriptors in
// bits 0-2, and the flag of a named stream's entry.
constexpr std::uint16_t kIcbAllocationMask = 0x0007;
enum AllocationDescriptorType : std::uint8_t {
    kAdShort = 0,
    kAdLong = 1,
    kAdExtended = 2,
    kAdEmbedded = 3,  // the data are recorded in the entry
};
constexpr std::uint16_t kIcbFlagStream = 0x2000;

// File identifier descriptor (ECMA-167 4/14.4) up to its implementation
// use: implementationUseLength bytes of it and identifierLength bytes of
// name follow, padded to a multiple of 4 bytes (4/14.4.9).
struct FileIdentifierHead {
    DescriptorTag tag;
    Le16 fileVersionNumber;
    std::uint8_t characteristics;
    std::uint8_t identifierLength;
    LongAd icb;
    Le16 implementationUseLength;
};

// File characteristics (ECMA-167 4/14.4.3).
constexpr std::uint8_t kCharacteristicHidden = 0x01;
constexpr std::uint8_t kCharacteristicDirectory = 0x02;
constexpr std::uint8_t kCharacteristicDeleted = 0x04;
constexpr std::uint8_t kCharacteristicParent = 0x08;

// File entry (ECMA-167 4/14.9) up to its extended attributes.
struct FileEntryHead {
    DescriptorTag tag;
    IcbTag icbTag;
    Le32 uid;
    Le32 gid;
    Le32 permissions;
    Le16 linkCount;
    std::uint8_t recordFormat;
    std::uint8_t recordDisplayAttributes;
    Le32 recordLength;
    Le64 informationLength;
    Le64 logicalBlocksRecorded;
    TimestampField accessTime;
    TimestampField modificationTime;
    TimestampField attributeTime;
    Le32 checkpoint;
    LongAd extendedAttributeIcb;
    Regid implementationIdentifier;
    Le64 uniqueId;
    Le32 extendedAttributesLength;
    Le32 allocationDescriptorsLength;
};

// Extended file entry (ECMA-167 4/14.17) up to its extended attributes.
struct ExtendedFileEntryHead {
    DescriptorTag tag;
    IcbTag icbTag;
    Le32 uid;
    Le32 gid;
    Le32 permissions;
    Le16 linkCount;
    std::uint8_t recordFormat;
    std::uint8_t recordDisplayAttributes;
    Le32 recordLength;
    Le64 informationLength;
    Le64 objectSize;
    Le64 logicalBlocksRecorded;
    TimestampField accessTime;
    TimestampField modificationTime;
    TimestampField creationTime;
    TimestampField attributeTime;
    Le32 checkpoint;
    Le32 reserved;
    LongAd extendedAttributeIcb;
    LongAd streamDirectoryIcb;
    Regid implementationIdentifier;
    Le64 uniqueId;
    Le32 extendedAttributesLength;
    Le32 allocationDescriptorsLength;
};

// Allocation extent descriptor (ECMA-167 4/14.5) up to its allocation
// descriptors.
struct AllocationExtentDescriptor {
    DescriptorTag tag;
    Le32 previousAllocationExtentLocation;
    Le32 allocationDescriptorsLength;
};

// Indirect entry (ECMA-167 4/14.7) and terminal entry (4/14.8).
struct IndirectEntry {
    DescriptorTag tag;
    IcbTag icbTag;
    LongAd indirectIcb;
};

struct TerminalEntry {
    DescriptorTag tag;
    IcbTag icbTag;
};

// Unallocated space entry (ECMA-167 4/14.11) up to its allocation descriptors.
struct UnallocatedSpaceEntryHead {
    DescriptorTag tag;
    IcbTag icbTag;
    Le32 allocationDescriptorsLength;
};

// Extended attribute header descriptor (ECMA-167 4/14.10.1).
struct ExtendedAttributeHeader {
    DescriptorTag tag;
    Le32 implementationAttributesLocation;
    Le32 applicationAttributesLocation;
};

// Implementation use extended attribute (ECMA-167 4/14.10.8) with the OSTA
// header checksum (OSTA UDF 3.3.4.1) in front of its own data.
struct ImplementationUseAttributeHead {
    Le32 attributeType;
    std::uint8_t attributeSubtype;
    std::uint8_t reserved[3];
    Le32 attributeLength;
    Le32 implementationUseLength;
    Regid implementationIdentifier;
    Le16 headerChecksum;
};

// "*UDF FreeEASpace" (OSTA UDF 3.3.4.5.1.1) and "*UDF DVD CGMS Info"
// (3.3.4.5.1.2).
struct FreeEASpaceAttribute {
    ImplementationUseAttributeHead head;
    Le16 freeSpace;
};

struct CgmsInfoAttribute {
    ImplementationUseAttributeHead head;
    std::uint8_t cgmsInformation;
    std::uint8_t dataStructureType;
    Le32 protectionSystemInformation;
};

// Space bitmap descriptor (ECMA-167 4/14.12) up to its bitmap (byteCount
// bytes follow).
struct SpaceBitmapHead {
    DescriptorTag tag;
    Le32 bitCount;
    Le32 byteCount;
};

// Virtual allocation table header (OSTA UDF 2.2.11, from revision 2.00):
// implementationUseLength bytes of implementation use follow it, then the
// table's entries.
struct VatHeader {
    Le16 headerLength;
    Le16 implementationUseLength;
    std::uint8_t logicalVolumeIdentifier[128];
    Le32 previousVatIcb;
    Le32 fileCount;
    Le32 directoryCount;
    Le16 minimumReadRevision;
    Le16 minimumWriteRevision;
    Le16 maximumWriteRevision;
    Le16 reserved;
};

// The trailer of a revision 1.50 virtual allocation table (OSTA UDF 1.50
// 2.2.10), behind its entries.
struct Vat150Trailer {
    Regid identifier;
    Le32 previousVatIcb;
};

// One entry of a virtual allocation table: a block of the partner
// partition, or kVatUnused.
using VatTableEntry = Le32;
constexpr std::uint32_t kVatUnused = 0xFFFFFFFF;

// Sizes and field positions, as the clauses above give them.
#define QLN_UDF_RECORD(type, size) \
    static_assert(sizeof(type) == (size) && alignof(type) == 1 && std::is_trivially_copyable_v<type>, #type)
QLN_UDF_RECORD(DescriptorTag, 16);
QLN_UDF_RECORD(TimestampField, 12);
QLN_UDF_RECORD(Regid, 32);
QLN_UDF_RECORD(Charspec, 64);
QLN_UDF_RECORD(ExtentAd, 8);
QLN_UDF_RECORD(LbAddr, 6);
QLN_UDF_RECORD(ShortAd, 8);
QLN_UDF_RECORD(LongAd, 16);
QLN_UDF_RECORD(VolumeStructureDescriptor, 2048);
QLN_UDF_RECORD(VolumeDescriptorHead, 20);
QLN_UDF_RECORD(PrimaryVolumeDescriptor, 512);
QLN_UDF_RECORD(AnchorVolumeDescriptorPointer, 512);
QLN_UDF_RECORD(VolumeDescriptorPointer, 512);
QLN_UDF_RECORD(ImplementationUseVolumeDescriptor, 512);
QLN_UDF_RECORD(PartitionHeaderDescriptor, 128);
QLN_UDF_RECORD(PartitionDescriptor, 512);
QLN_UDF_RECORD(LogicalVolumeDescriptor, 440);
QLN_UDF_RECORD(UnallocatedSpaceDescriptor, 24);
QLN_UDF_RECORD(TerminatingDescriptor, 512);
QLN_UDF_RECORD(LogicalVolumeIntegrityDescriptor, 80);
QLN_UDF_RECORD(IntegrityTableEntry, 4);
QLN_UDF_RECORD(IntegrityImplementationUse, 46);
QLN_UDF_RECORD(Type1PartitionMap, 6);
QLN_UDF_RECORD(Type2MapHead, 40);
QLN_UDF_RECORD(SparablePartitionMap, 64);
QLN_UDF_RECORD(VirtualPartitionMap, 64);
QLN_UDF_RECORD(MetadataPartitionMap, 64);
QLN_UDF_RECORD(SparingTableHead, 56);
QLN_UDF_RECORD(SparingMapEntry, 8);
QLN_UDF_RECORD(FileSetDescriptor, 512);
QLN_UDF_RECORD(IcbTag, 20);
QLN_UDF_RECORD(FileIdentifierHead, 38);
QLN_UDF_RECORD(FileEntryHead, 176);
QLN_UDF_RECORD(ExtendedFileEntryHead, 216);
QLN_UDF_RECORD(AllocationExtentDescriptor, 24);
QLN_UDF_RECORD(IndirectEntry, 52);
QLN_UDF_RECORD(TerminalEntry, 36);
QLN_UDF_RECORD(UnallocatedSpaceEntryHead, 40);
QLN_UDF_RECORD(ExtendedAttributeHeader, 24);
QLN_UDF_RECORD(ImplementationUseAttributeHead, 50);
QLN_UDF_RECORD(FreeEASpaceAttribute, 52);
QLN_UDF_RECORD(CgmsInfoAttribute, 56);
QLN_UDF_RECORD(SpaceBitmapHead, 24);
QLN_UDF_RECORD(VatHeader, 152);
QLN_UDF_RECORD(Vat150Trailer, 36);
QLN_UDF_RECORD(VatTableEntry, 4);
static_assert(sizeof(SparablePartitionMap) == kType2MapLength && sizeof(VirtualPartitionMap) == kType2MapLength &&
              sizeof(MetadataPartitionMap) == kType2MapLength);
#undef QLN_UDF_RECORD

static_assert(offsetof(DescriptorTag, checksum) == 4);
static_assert(offsetof(DescriptorTag, serialNumber) == 6);
static_assert(offsetof(DescriptorTag, crc) == 8);
static_assert(offsetof(DescriptorTag, location) == 12);
static_assert(offsetof(Regid, suffix) == 24);
static_assert(offsetof(VolumeStructureDescriptor, identifier) == 1);
static_assert(offsetof(PrimaryVolumeDescriptor, volumeIdentifier) == 24);
static_assert(offsetof(PrimaryVolumeDescriptor, volumeSetIdentifier) == 72);
static_assert(offsetof(PrimaryVolumeDescriptor, descriptorCharacterSet) == 200);
static_assert(offsetof(PrimaryVolumeDescriptor, explanatoryCharacterSet) == 264);
static_assert(offsetof(PrimaryVolumeDescriptor, recordingTime) == 376);
static_assert(offsetof(PrimaryVolumeDescriptor, implementationIdentifier) == 388);
static_assert(offsetof(PrimaryVolumeDescriptor, predecessorLocation) == 484);
static_assert(offsetof(AnchorVolumeDescriptorPointer, mainSequence) == 16);
static_assert(offsetof(AnchorVolumeDescriptorPointer, reserved) == 32);
static_assert(offsetof(VolumeDescriptorPointer, nextSequence) == 20);
static_assert(offsetof(ImplementationUseVolumeDescriptor, logicalVolumeIdentifier) == 116);
static_assert(offsetof(ImplementationUseVolumeDescriptor, implementationId) == 352);
static_assert(offsetof(PartitionHeaderDescriptor, unallocatedSpaceBitmap) == 8);
static_assert(offsetof(PartitionDescriptor, number) == 22);
static_assert(offsetof(PartitionDescriptor, contentsUse) == 56);
static_assert(offsetof(PartitionDescriptor, accessType) == 184);
static_assert(offsetof(PartitionDescriptor, startingLocation) == 188);
static_assert(offsetof(PartitionDescriptor, implementationIdentifier) == 196);
static_assert(offsetof(LogicalVolumeDescriptor, descriptorCharacterSet) == 20);
static_assert(offsetof(LogicalVolumeDescriptor, logicalVolumeIdentifier) == 84);
static_assert(offsetof(LogicalVolumeDescriptor, logicalBlockSize) == 212);
static_assert(offsetof(LogicalVolumeDescriptor, fileSetLocation) == 248);
static_assert(offsetof(LogicalVolumeDescriptor, mapTableLength) == 264);
static_assert(offsetof(LogicalVolumeDescriptor, implementationIdentifier) == 272);
static_assert(offsetof(LogicalVolumeDescriptor, integritySequence) == 432);
static_assert(offsetof(UnallocatedSpaceDescriptor, descriptorCount) == 20);
static_assert(offsetof(LogicalVolumeIntegrityDescriptor, integrityType) == 28);
static_assert(offsetof(LogicalVolumeIntegrityDescriptor, nextIntegrityExtent) == 32);
static_assert(offsetof(LogicalVolumeIntegrityDescriptor, nextUniqueId) == 40);
static_assert(offsetof(LogicalVolumeIntegrityDescriptor, partitionCount) == 72);
static_assert(offsetof(IntegrityImplementationUse, fileCount) == 32);
static_assert(offsetof(IntegrityImplementationUse, minimumReadRevision) == 40);
static_assert(offsetof(Type1PartitionMap, partitionNumber) == 4);
static_assert(offsetof(Type2MapHead, partitionTypeIdentifier) == 4);
static_assert(offsetof(Type2MapHead, partitionNumber) == 38);
static_assert(offsetof(SparablePartitionMap, packetLength) == 40);
static_assert(offsetof(SparablePartitionMap, tableSize) == 44);
static_assert(offsetof(SparablePartitionMap, tableLocations) == 48);
static_assert(offsetof(MetadataPartitionMap, metadataFileLocation) == 40);
static_assert(offsetof(MetadataPartitionMap, flags) == 58);
static_assert(offsetof(SparingTableHead, reallocationTableLength) == 48);
static_assert(offsetof(FileSetDescriptor, fileSetNumber) == 40);
static_assert(offsetof(FileSetDescriptor, logicalVolumeIdentifier) == 112);
static_assert(offsetof(FileSetDescriptor, fileSetIdentifier) == 304);
static_assert(offsetof(FileSetDescriptor, rootDirectoryIcb) == 400);
static_assert(offsetof(FileSetDescriptor, domainIdentifier) == 416);
static_assert(offsetof(FileSetDescriptor, nextExtent) == 448);
static_assert(offsetof(FileSetDescriptor, systemStreamDirectoryIcb) == 464);
static_assert(offsetof(IcbTag, strategyType) == 4);
static_assert(offsetof(IcbTag, fileType) == 11);
static_assert(offsetof(IcbTag, flags) == 18);
static_assert(offsetof(FileIdentifierHead, characteristics) == 18);
static_assert(offsetof(FileIdentifierHead, icb) == 20);
static_assert(offsetof(FileIdentifierHead, implementationUseLength) == 36);
static_assert(offsetof(FileEntryHead, linkCount) == 48);
static_assert(offsetof(FileEntryHead, informationLength) == 56);
static_assert(offsetof(FileEntryHead, accessTime) == 72);
static_assert(offsetof(FileEntryHead, checkpoint) == 108);
static_assert(offsetof(FileEntryHead, implementationIdentifier) == 128);
static_assert(offsetof(FileEntryHead, uniqueId) == 160);
static_assert(offsetof(FileEntryHead, extendedAttributesLength) == 168);
static_assert(offsetof(ExtendedFileEntryHead, objectSize) == 64);
static_assert(offsetof(ExtendedFileEntryHead, accessTime) == 80);
static_assert(offsetof(ExtendedFileEntryHead, creationTime) == 104);
static_assert(offsetof(ExtendedFileEntryHead, checkpoint) == 128);
static_assert(offsetof(ExtendedFileEntryHead, streamDirectoryIcb) == 152);
static_assert(offsetof(ExtendedFileEntryHead, implementationIdentifier) == 168);
static_assert(offsetof(ExtendedFileEntryHead, uniqueId) == 200);
static_assert(offsetof(ExtendedFileEntryHead, extendedAttributesLength) == 208);
static_assert(offsetof(AllocationExtentDescriptor, allocationDescriptorsLength) == 20);
static_assert(offsetof(UnallocatedSpaceEntryHead, allocationDescriptorsLength) == 36);
static_assert(offsetof(ImplementationUseAttributeHead, implementationIdentifier) == 16);
static_assert(offsetof(SpaceBitmapHead, byteCount) == 20);
static_assert(offsetof(VatHeader, previousVatIcb) == 132);
static_assert(offsetof(VatHeader, fileCount) == 136);
static_assert(offsetof(VatHeader, minimumReadRevision) == 144);

}  // namespace FileSys::UDFLib
