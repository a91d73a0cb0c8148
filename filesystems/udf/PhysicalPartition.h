// The base partition of a UDF volume: PhysicalPartition (type 1 map) and
// SparablePartition (OSTA UDF 2.2.9 sparable map with two sparing tables and
// a spare area of 32 packets).
#pragma once

#include <vector>

#include "filesystems/udf/IPartition.h"
#include "filesystems/udf/ImageAllocator.h"

namespace FileSys::UDFLib {

class PhysicalPartition : public IPartition {
public:
    // Takes this session's first 257 sectors (system area, recognition
    // sequence, anchor) from the allocator, then the reserved sectors of a
    // first session; from revision 2.50 the start is a multiple of 32.
    // Access types 3 and 4 need an unallocated space bitmap, which nothing
    // writes yet: KException Result::InvalidUdfOption.
    PhysicalPartition(IImage& image, IImageAllocator& allocator, std::uint16_t revision, std::uint32_t imageStartLba,
                      std::uint32_t reservedSectors, std::uint32_t accessType);

    std::uint32_t WriteMap(std::uint8_t* buffer, std::uint32_t capacity) override;
    PartitionInfo DescriptorInfo() const override;
    void WriteStructures(IImage&) override {}
    void AddTail(SessionTail&) const override {}
    // KException Result::GeneralError (4) for an LBA below the partition start
    // or past the last block a 32-bit number addresses.
    LogicalAddress ToLogical(std::uint32_t lba) const override;
    std::uint32_t ToLba(LogicalAddress address) const override;
    std::uint64_t SizeInBlocks() const override;
    ExtentList Allocate(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) override;

    std::uint32_t GetStart() const { return start_; }
    std::uint32_t GetAccessType() const { return accessType_; }
    std::uint16_t GetRevision() const { return revision_; }
    IImageAllocator& GetAllocator() const { return allocator_; }

protected:
    void TakeUpTo(std::uint32_t lba);

    std::uint16_t revision_;
    std::uint32_t imageStartLba_;
    IImage& image_;
    IImageAllocator& allocator_;
    std::uint32_t start_ = 0;
    std::uint32_t accessType_;
};

class SparablePartition : public PhysicalPartition {
public:
    // The physical start, moved up to a multiple of 32 (the packet size).
    SparablePartition(IImage& image, IImageAllocator& allocator, std::uint16_t revision, std::uint32_t imageStartLba,
                      std::uint32_t reservedSectors, std::uint32_t accessType);

    // KException Result::GeneralError (4) "Sparing tables locations ar not
    // set" before WriteStructures.
    std::uint32_t WriteMap(std::uint8_t* buffer, std::uint32_t capacity) override;
    // The partition ends where the first sparing table begins.
    PartitionInfo DescriptorInfo() const override;
    // Table 1, the spare area (1024 sectors), table 2, each 32-aligned.
    void WriteStructures(IImage& image) override;
    // The first sparing table, the spare area and the second table, each on
    // a packet boundary.
    void AddTail(SessionTail& tail) const override;

    static constexpr std::uint32_t kPacketLength = 32;
    static constexpr std::uint32_t kSparePackets = 32;
    static constexpr std::uint32_t kTableSize = 56 + 8 * kSparePackets;  // 312 bytes

private:
    void WriteTable(IImage& image, std::uint32_t lba, std::uint32_t spareStartLba) const;

    std::uint32_t table1Location_ = 0;
    std::uint32_t table2Location_ = 0;
};

}  // namespace FileSys::UDFLib
