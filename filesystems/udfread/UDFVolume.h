// UDFVolume: the volume structures of one recorded UDF session as a reader
// finds them (ECMA-167 parts 3 and 4 as profiled by OSTA UDF 1.02-2.60): the
// track, the anchors, the main and reserve volume descriptor sequences, the
// partition maps with their sparing table, virtual allocation table or
// metadata files, address translation from (partition, block) to sectors,
// and the file entries and data of single files. The tree on top of it is
// UDFTreeReader's.
//
// Everything read from the disc is bounded by what the disc really has and
// by the reading's UDFReadBudget: descriptors pass the tag test (checksum,
// location and CRC) before they are used, chains are counted, tables and
// directories are sized before they are held.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "filesystems/udfread/UDFReadBudget.h"
#include "formats/udf/UDFDescriptors.h"

namespace DrvLib {
class MMDevice;
}

namespace FileSys::UDFLib {

// The sector (a logical block) of the media read.
constexpr std::uint32_t kSector = 2048;
// 4 GiB: the first size beyond 32 bits.
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Partition reference of absolute sector addresses.
constexpr std::uint16_t kAbsoluteAddress = 0xFFFF;

enum class PartitionKind : std::uint8_t { kPhysical = 0, kVirtual = 1, kSparable = 2, kMetadata = 3 };

// An allocation descriptor as recorded: length with its extent type in the
// top two bits (ECMA-167 4/14.14.1.1), block and partition reference.
struct RecordedExtent {
    std::uint32_t length = 0;
    std::uint32_t block = 0;
    std::uint16_t partition = 0;

    std::uint32_t Bytes() const { return ExtentBytes(length); }
    // An ExtentType: recorded, allocated but not recorded, neither, next extent.
    std::uint8_t Type() const { return ExtentTypeOf(length); }
    // Bytes rounded up to whole blocks.
    std::uint64_t Span() const { return (std::uint64_t{Bytes()} + 2047) / 2048 * 2048; }
};

// How an entry's data are recorded (ICB flags, ECMA-167 4/14.6.8).
enum class DataForm : std::uint8_t {
    kShort = kAdShort,
    kLong = kAdLong,
    kExtended = kAdExtended,
    kEmbedded = kAdEmbedded
};

// A file entry or extended file entry read from the disc.
struct UDFEntry {
    std::vector<std::uint8_t> bytes;  // the descriptor, cut to its length
    FileEntryFields fields;           // read from bytes
    std::uint16_t partition = 0;      // where it lies
    std::uint32_t block = 0;
    std::uint32_t lba = 0;
    DataForm form = DataForm::kExtended;
    std::vector<RecordedExtent> extents;  // in recording order, next-extent descriptors followed
    std::uint64_t size = 0;               // information length, or the embedded bytes
    std::uint32_t dataOffset = 0;         // behind the extended attributes

    std::uint8_t FileType() const { return fields.FileType(); }
    std::uint64_t InformationLength() const { return fields.informationLength; }
    std::uint64_t UniqueId() const { return fields.uniqueId; }
    // The bytes a reader gets: the smaller of size and information length.
    std::uint64_t ReadableSize() const;
};

// One partition map with what it needs for address translation.
struct UDFPartition {
    PartitionKind kind = PartitionKind::kPhysical;
    std::vector<std::uint8_t> map;
    std::uint16_t number = 0;  // the partition descriptor's partition number
    std::uint32_t start = 0;   // of the partition descriptor
    std::uint32_t descriptorLength = 0;
    std::uint32_t lengthInBlocks = 0;
    std::uint16_t partner = kAbsoluteAddress;
    // sparable: packet length and the first sparing table's entries
    // {original, mapped} sorted by original location
    std::uint32_t packetLength = 0;
    std::uint32_t sparingTableLocation = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sparing;
    // virtual: the allocation table's entries
    std::vector<std::uint32_t> vat;
    // metadata: the extents of the metadata file in use and of the other
    // copy, with the block each extent starts at
    std::vector<RecordedExtent> metadataExtents;
    std::vector<std::uint64_t> metadataStarts;
    std::vector<RecordedExtent> otherExtents;
    std::vector<std::uint64_t> otherStarts;
    bool mirrorSwitched = false;
};

// A descriptor kept as a copy of its bytes.
using DescriptorBytes = std::vector<std::uint8_t>;

struct DescriptorSet {
    DescriptorBytes primary;
    DescriptorBytes logical;
    DescriptorBytes unallocated;
    std::vector<DescriptorBytes> partitions;
    std::vector<DescriptorBytes> implementationUse;
    bool stored = false;
};

class UDFVolume {
public:
    UDFVolume(DrvLib::MMDevice& device, UDFReadBudget& budget);
    UDFVolume(const UDFVolume&) = delete;
    UDFVolume& operator=(const UDFVolume&) = delete;

    // The track of the session: -1 the last; KException
    // Result::InvalidSessionNumber (28) for a disc without tracks or a number
    // outside them, the drive's code when the track's information cannot be
    // read.
    void OpenTrack(int track);
    // Anchors, descriptor sequences, partition maps and their tables; false
    // when the track holds no volume this reader can use.
    bool ReadVolumeStructures();
    // The last integrity descriptor of the sequence; its failure is kept quiet.
    void ReadIntegritySequence();

    // (partition, block) to a sector and the sectors contiguous from it.
    bool Translate(std::uint16_t partition, std::uint32_t block, std::uint32_t* lba, std::uint32_t* run) const;
    // Reads count blocks into out; answers the blocks read (a failure ends
    // the read).
    std::uint32_t ReadBlocks(std::uint16_t partition, std::uint32_t block, std::uint32_t count, std::uint8_t* out);
    // A descriptor of at most maxSectors sectors that passes the tag test.
    bool ReadDescriptor(std::uint16_t partition, std::uint32_t block, std::uint64_t maxSectors, DescriptorBytes& out);
    // The entry at an ICB (long allocation descriptor fields): a file entry
    // or extended file entry with its allocation descriptors.
    bool ReadEntry(std::uint32_t block, std::uint16_t partition, UDFEntry& entry);
    // length bytes of the entry's data from offset (cut at its readable
    // size); false when a read fails.
    bool ReadData(const UDFEntry& entry, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out);
    // The whole readable data of an entry held at once (at most
    // maxBytes); false when it is larger or cannot be read.
    bool ReadWholeData(const UDFEntry& entry, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);
    // Clears the free bit of a block of the metadata partition.
    void MarkMetadataBlock(std::uint16_t partition, std::uint32_t block);
    // The result code of the first READ the drive failed since the last
    // call (Result::ImportSessionError when its sense names none), or 0;
    // the call clears it.
    int TakeReadError();

    UDFReadBudget& Budget() { return budget_; }
    std::uint32_t TrackStart() const { return trackStart_; }
    std::uint32_t TrackEnd() const { return trackEnd_; }
    const DescriptorBytes& Anchor() const { return anchor_; }
    const DescriptorSet& Descriptors() const { return set_; }
    const DescriptorBytes& Integrity() const { return integrity_; }
    const std::vector<UDFPartition>& Partitions() const { return partitions_; }
    std::uint16_t VirtualMap() const { return virtualMap_; }
    std::uint16_t MetadataMap() const { return metadataMap_; }
    // The entries of the allocation table and of the metadata files (those
    // read) with the block of the partner partition each lies at.
    const std::optional<UDFEntry>& VatEntry() const { return vatEntry_; }
    const std::optional<UDFEntry>& MetadataFile() const { return metadataFile_; }
    const std::optional<UDFEntry>& MetadataMirror() const { return metadataMirror_; }
    const std::optional<UDFEntry>& MetadataBitmap() const { return metadataBitmap_; }
    const std::vector<std::uint32_t>& MetadataFreeBits() const { return metadataFreeBits_; }
    // A 2.00-style allocation table's header: the file and directory counts.
    bool VatCounts(std::uint32_t* files, std::uint32_t* directories) const;

private:
    bool ReadSector(std::uint32_t lba, std::uint8_t* out);
    std::uint32_t ReadSectorRun(std::uint32_t lba, std::uint32_t count, std::uint8_t* out);
    bool TranslateMetadata(const UDFPartition& p, std::uint32_t block, std::uint32_t* lba, std::uint32_t* run) const;
    bool ReadAnchors();
    bool ReadSequence(std::uint32_t length, std::uint32_t location, DescriptorSet& set);
    bool Store(const DescriptorBytes& d, DescriptorSet& set);
    bool ReadPartitionMaps();
    bool ReadSparingTable(UDFPartition& p);
    bool FindPartner(std::uint16_t index);
    bool ReadVirtualAllocationTable(UDFPartition& v);
    bool ReadMetadataFiles(UDFPartition& m);
    bool ReadAllocationDescriptors(UDFEntry& entry);

    DrvLib::MMDevice& device_;
    UDFReadBudget& budget_;
    int readError_ = 0;
    std::uint32_t trackStart_ = 0;
    std::uint32_t trackEnd_ = 0;
    std::uint8_t mediumType_ = 0;
    DescriptorBytes anchor_;
    DescriptorSet set_;
    DescriptorBytes integrity_;
    std::vector<UDFPartition> partitions_;
    std::uint16_t virtualMap_ = kAbsoluteAddress;
    std::uint16_t metadataMap_ = kAbsoluteAddress;
    std::optional<UDFEntry> vatEntry_;
    std::optional<VatHeader> vatHeader_;
    std::optional<UDFEntry> metadataFile_;
    std::optional<UDFEntry> metadataMirror_;
    std::optional<UDFEntry> metadataBitmap_;
    std::vector<std::uint32_t> metadataFreeBits_;
};

}  // namespace FileSys::UDFLib
