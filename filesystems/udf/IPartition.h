// IPartition: one partition of a UDF logical volume as the builders see it:
// space allocation, the mapping between absolute sectors (LBAs) and logical
// addresses, its partition map, the values of the partition and integrity
// descriptors, and its own structures. Reference 0 is the base partition
// (physical or sparable), reference 1 the second (virtual or metadata).
#pragma once

#include <cstdint>

#include "filesystems/image/IImage.h"
#include "filesystems/udf/ExtentList.h"
#include "filesystems/udf/SessionTail.h"
#include "foundation/NonCopyableMix.h"

namespace FileSys::UDFLib {

struct PartitionInfo {
    std::int32_t start = -1;       // LBA of logical block 0
    std::int32_t length = -1;      // blocks
    std::int32_t freeBlocks = -1;  // -1 when not kept
    std::uint32_t bitmapLength = 0;
    std::uint32_t bitmapLocation = 0;
};

// ECMA-167 3/10.5.7 partition access types.
enum AccessType : std::uint32_t {
    kAccessPseudoOverwritable = 0,
    kAccessReadOnly = 1,
    kAccessWriteOnce = 2,
    kAccessRewritable = 3,
    kAccessOverwritable = 4,
};

class IPartition : private NonCopyableMix {
public:
    virtual ~IPartition() = default;

    // Writes the partition map at buffer; answers its length (6 or 64).
    virtual std::uint32_t WriteMap(std::uint8_t* buffer, std::uint32_t capacity) = 0;
    virtual PartitionInfo DescriptorInfo() const = 0;
    // Once, after every allocation of the volume.
    virtual void WriteStructures(IImage& image) = 0;
    // The allocations WriteStructures makes behind all the others, in order.
    virtual void AddTail(SessionTail& tail) const = 0;
    virtual LogicalAddress ToLogical(std::uint32_t lba) const = 0;
    virtual std::uint32_t ToLba(LogicalAddress address) const = 0;
    // Sectors from the session's first LBA to the last one allocated.
    virtual std::uint64_t SizeInBlocks() const = 0;
    virtual ExtentList Allocate(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) = 0;

protected:
    IPartition() = default;
};

// Each extent's location through ToLogical; the list takes the partition
// reference of the conversions. KException Result::GeneralError (4) for a null
// partition.
ExtentList ConvertExtents(const ExtentList& lbas, const IPartition* partition);
// The extents of a byte range from startLba, as logical blocks.
ExtentList MakeExtents(std::uint32_t startLba, std::uint64_t byteLength, const IPartition* partition);

// The LBA of every sector of an extent list, in order (blocks of extents
// whose length is not a whole sector count once).
template <class Visit>
void ForEachBlock(const ExtentList& extents, const IPartition& partition, Visit&& visit)
{
    for (const Extent& e : extents.Extents())
        for (std::uint64_t i = 0; i < BlocksOf(e.length); ++i)
            visit(partition.ToLba({e.location + static_cast<std::uint32_t>(i), extents.GetPartition()}));
}

}  // namespace FileSys::UDFLib
