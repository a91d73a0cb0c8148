/*
 * Converts between absolute sectors of the medium and logical blocks of partition 0, and carves
 * the partition's space out of the shared image allocator. The constructor fixes start_, from
 * which both conversions count, and takes the sectors in front of it; Allocate then hands out
 * partition-relative blocks. The sparable variant moves start_ to a packet boundary and adds two
 * sparing tables and a spare area. WriteStructures must place those before its WriteMap or
 * DescriptorInfo can answer.
 */
#include "filesystems/udf/PhysicalPartition.h"

#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// Sectors of the session in front of a partition: system area, volume
// recognition sequence, descriptor sequences, integrity sequence and the
// anchor at 256 (OSTA UDF 2.2.3).
constexpr std::uint32_t kFirstPartitionSector = kAnchorSector + 1;

std::uint32_t RoundUp32(std::uint32_t value) { return (value + 31) / 32 * 32; }

}  // namespace

// Lengths are kept and each start is translated on its own, so a fragmented file stays fragmented.
// The list has one partition reference, taken from the last extent; an empty list leaves it at its
// default.
ExtentList ConvertExtents(const ExtentList& lbas, const IPartition* partition)
{
    if (partition == nullptr)
        throw KException(Result::GeneralError, KString());
    ExtentList out;
    for (const Extent& e : lbas.Extents()) {
        if (e.location == kUnrecordedLocation)
            throw KException(Result::GeneralError, "Imported file with unrecorded extents");
        const LogicalAddress address = partition->ToLogical(e.location);
        out.Extents().push_back({e.length, address.block});
        out.SetPartition(address.partition);
    }
    return out;
}

// Translates just the first sector, so the bytes must lie in one contiguous run from startLba.
ExtentList MakeExtents(std::uint32_t startLba, std::uint64_t byteLength, const IPartition* partition)
{
    if (partition == nullptr)
        throw KException(Result::GeneralError, KString());
    const LogicalAddress start = partition->ToLogical(startLba);
    ExtentList out(start.block, byteLength);
    out.SetPartition(start.partition);
    return out;
}

PhysicalPartition::PhysicalPartition(IImage& image, IImageAllocator& allocator, std::uint16_t revision,
                                     std::uint32_t imageStartLba, std::uint32_t reservedSectors,
                                     std::uint32_t accessType)
    : revision_(revision), imageStartLba_(imageStartLba), image_(image), allocator_(allocator), accessType_(accessType)
{
    // Rewritable and overwritable partitions need an unallocated space
    // bitmap or table (ECMA-167 4/10.1, OSTA UDF 2.3.3); none is written.
    if (accessType > kAccessWriteOnce)
        throw KException(Result::InvalidUdfOption, "Partition access type needs a space bitmap");
    // A first session puts the reserved sectors in front of the partition and clears the count so
    // that they are not taken again below. A later session takes them behind its start. With 100
    // reserved sectors a first session starts at 357, or at 384 from revision 2.50.
    if (imageStartLba != 0) {
        start_ = kFirstPartitionSector;
    } else {
        start_ = kFirstPartitionSector + reservedSectors;
        reservedSectors = 0;
    }
    if (revision >= 0x0250)
        start_ = RoundUp32(start_);
    // Taking the space in front first makes the next sector handed out in a first session the
    // partition's block 0.
    allocator_.Allocate64(std::uint64_t{start_} * kBlockSize);
    if (reservedSectors != 0)
        allocator_.Allocate64(std::uint64_t{reservedSectors} * kBlockSize);
}

std::uint32_t PhysicalPartition::WriteMap(std::uint8_t* buffer, std::uint32_t capacity)
{
    Type1PartitionMap map{};
    map.type = kPartitionMapType1;
    map.length = sizeof map;
    map.volumeSequenceNumber = 1;
    map.partitionNumber = 0;
    return PutPartitionMap(buffer, capacity, &map, sizeof map);
}

PartitionInfo PhysicalPartition::DescriptorInfo() const
{
    if (start_ == 0)
        throw KException(Result::GeneralError, "Partition location is not set.");
    if (image_.SectorCount() == IImage::kNotLaidOut)
        throw KException(Result::GeneralError, "Partition end is not set.");
    // end is the last sector itself, not one past it. An image of 1000 sectors from 0 with start
    // 257 gives end 999 and length 743, or 711 on pseudo-overwritable media.
    const std::int64_t end = std::int64_t{image_.StartLba()} - 1 + image_.SectorCount();
    PartitionInfo info;
    info.start = static_cast<std::int32_t>(start_);
    // Pseudo-overwritable media keep their last 32 sectors outside.
    info.length =
            static_cast<std::int32_t>(accessType_ == kAccessPseudoOverwritable ? end - start_ - 31 : end - start_ + 1);
    info.freeBlocks = accessType_ == kAccessPseudoOverwritable ? -1 : 0;
    return info;
}

LogicalAddress PhysicalPartition::ToLogical(std::uint32_t lba) const
{
    // An address below the start has no logical block (it would wrap).
    if (lba < start_)
        throw KException(Result::GeneralError, "Logical block address below the partition start");
    return {lba - start_, 0};
}

std::uint32_t PhysicalPartition::ToLba(LogicalAddress address) const
{
    if (address.partition != 0)
        throw KException(Result::GeneralError, "Invalid pref number");
    // Tested by subtraction, as the sum itself would wrap in 32 bits.
    if (address.block > 0xFFFFFFFFu - start_)
        throw KException(Result::GeneralError, "Logical block address is out of range");
    return start_ + address.block;
}

std::uint64_t PhysicalPartition::SizeInBlocks() const
{
    // Counts from the session's first sector, not from start_, so adding imageStartLba_ gives one
    // past the last sector allocated; UDFBuilder::DataEnd relies on this.
    return std::uint64_t{allocator_.GetLastAllocated()} - imageStartLba_ + 1;
}

ExtentList PhysicalPartition::Allocate(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment)
{
    ExtentList list = allocator_.AllocateAligned(kind, byteSize, alignment);
    for (Extent& e : list.Extents())
        e.location = ToLogical(e.location).block;
    return list;
}

// Measures from the current start_, so a caller that moves the start must do so afterwards; with
// the new value in place nothing would be taken.
void PhysicalPartition::TakeUpTo(std::uint32_t lba)
{
    if (lba > start_)
        allocator_.Allocate64(std::uint64_t{lba - start_} * kBlockSize);
}

SparablePartition::SparablePartition(IImage& image, IImageAllocator& allocator, std::uint16_t revision,
                                     std::uint32_t imageStartLba, std::uint32_t reservedSectors,
                                     std::uint32_t accessType)
    : PhysicalPartition(image, allocator, revision, imageStartLba, reservedSectors, accessType)
{
    if (start_ % kPacketLength == 0)
        return;
    // A later session that gets here starts at 257, whose next multiple of 32 is 288.
    const std::uint32_t moved = imageStartLba != 0 ? 288 : RoundUp32(start_);
    TakeUpTo(moved);
    start_ = moved;
}

std::uint32_t SparablePartition::WriteMap(std::uint8_t* buffer, std::uint32_t capacity)
{
    if (table1Location_ == 0 || table2Location_ == 0)
        throw KException(Result::GeneralError, "Sparing tables locations ar not set");
    SparablePartitionMap map{};
    map.head = MakeType2MapHead(kSparablePartitionId, revision_);
    map.packetLength = kPacketLength;
    map.tableCount = 2;
    map.tableSize = kTableSize;
    map.tableLocations[0] = table1Location_;
    map.tableLocations[1] = table2Location_;
    return PutPartitionMap(buffer, capacity, &map, sizeof map);
}

PartitionInfo SparablePartition::DescriptorInfo() const
{
    if (table1Location_ == 0)
        throw KException(Result::GeneralError, KString());
    PartitionInfo info = PhysicalPartition::DescriptorInfo();
    // Replaces the length that ran to the image end: a start of 288 and a first table at 1312 give
    // 1024 blocks, with the tables and spare area outside.
    info.length = static_cast<std::int32_t>(table1Location_ - start_);
    return info;
}

void SparablePartition::WriteStructures(IImage& image)
{
    // Order and alignments must match AddTail, or the predicted session end is wrong. The spare
    // area is allocated before the first table is written because the table's entries hold
    // addresses in it.
    table1Location_ = ToLba(Allocate(kAllocData, kBlockSize, kPacketLength).GetStart());
    const ExtentList spare = Allocate(kAllocData, kSparePackets * kPacketLength * kBlockSize, kPacketLength);
    const std::uint32_t spareLba = ToLba(spare.GetStart());
    WriteTable(image, table1Location_, spareLba);
    table2Location_ = ToLba(Allocate(kAllocData, kBlockSize, kPacketLength).GetStart());
    WriteTable(image, table2Location_, spareLba);
}

void SparablePartition::AddTail(SessionTail& tail) const
{
    // For data ending at 1000 the first table takes 1024, the spare area 1056 to 2079 and the
    // second table 2080, so the end so far is 2081.
    tail.Add(1, kPacketLength);
    tail.Add(kSparePackets * kPacketLength, kPacketLength);
    tail.Add(1, kPacketLength);
}

void SparablePartition::WriteTable(IImage& image, std::uint32_t lba, std::uint32_t spareStartLba) const
{
    std::uint8_t table[kTableSize] = {};
    SparingTableHead head{};
    head.identifier = MakeUdfRegid("*UDF Sparing Table", revision_);
    head.reallocationTableLength = kSparePackets;
    head.sequenceNumber = 0;
    std::uint32_t at = PutRecord(table, 0, head);
    for (std::uint32_t i = 0; i < kSparePackets; ++i) {
        // Every entry free, each mapped to its packet of the spare area; the
        // mapped location is a sector address (OSTA UDF 2.2.12).
        SparingMapEntry entry{};
        entry.originalLocation = kSparingAvailable;
        entry.mappedLocation = spareStartLba + kPacketLength * i;
        at = PutRecord(table, at, entry);
    }
    WriteDescriptor(image, lba, table, at, kTagSparingTable, DescriptorVersion(revision_), lba);
}

}  // namespace FileSys::UDFLib
