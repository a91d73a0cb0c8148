/*
 * Finds where existing data ends by reading single sectors and decoding the volume structures in
 * them. GetExistingVolumeEnd tries the ISO 9660 descriptors first and the UDF partition second.
 * Result::BadRequest means "nothing recognised here" and moves the search on, while any other
 * non-zero code stops it. The UDF path goes from the anchor to a descriptor sequence, which
 * WalkSequence follows through its pointer descriptors.
 */
#include "devices/media/VolumeEnd.h"

#include "devices/recorder/SenseCode.h"
#include "formats/iso9660/ISOLayout.h"
#include "formats/udf/UDFDescriptors.h"
#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

using namespace FileSys::UDFLib;

constexpr uint32_t kSectorSize = ISOLayout::kSectorSize;

// A sequence longer than this is not followed further (ECMA-167 asks for at
// least 16 sectors; writers use 16 or 32).
constexpr uint32_t kMaxSequenceSectors = 256;
// Bounds a chain of pointer descriptors that leads back to itself: at most 4 extents of 256
// sectors, so 1024 reads per sequence.
constexpr int kMaxSequenceExtents = 4;

int ReadSector(MMDevice& device, uint32_t lba, uint8_t* sector)
{
    // Callers reuse one buffer for successive sectors, so clearing it keeps a short transfer from
    // leaving the previous sector's bytes to be parsed.
    std::memset(sector, 0, kSectorSize);
    CommandBuffer buffer(sector, kSectorSize);
    if (!device.Read10(lba, 1, &buffer))
        return LastSenseResult(device);
    return 0;
}

// The tag identifier of a descriptor whose tag checksum holds (ECMA-167
// 3/7.2.3), else 0.
uint16_t TagOf(const uint8_t* sector)
{
    const DescriptorTag tag = *GetRecord<DescriptorTag>(sector, kSectorSize);
    return TagChecksum(sector) == tag.checksum ? tag.identifier.Get() : 0;
}

// Walks one volume descriptor sequence from the extent (length, location).
// *found: a partition descriptor was met; *end: the largest partition end.
int WalkSequence(MMDevice& device, uint32_t length, uint32_t location, bool* found, uint32_t* end)
{
    uint8_t sector[kSectorSize];
    for (int extent = 0; extent < kMaxSequenceExtents; ++extent) {
        // Rounds down to whole sectors: 32768 bytes give 16 sectors of 2048. A length below one
        // sector gives 0, and the walk ends without reading.
        const uint32_t count = std::min(length / kSectorSize, kMaxSequenceSectors);
        bool followed = false;
        for (uint32_t i = 0; i < count; ++i) {
            const int result = ReadSector(device, location + i, sector);
            if (result != 0)
                return result;
            const uint16_t tag = TagOf(sector);
            if (tag == kTagPartition) {
                // Partition Starting Location and Partition Length, 3/10.5.
                const PartitionDescriptor pd = *GetRecord<PartitionDescriptor>(sector, kSectorSize);
                *end = std::max(*end, pd.startingLocation.Get() + pd.length.Get());
                *found = true;
            } else if (tag == kTagPointer) {
                // Next Volume Descriptor Sequence Extent, 3/10.3.
                const ExtentAd next = GetRecord<VolumeDescriptorPointer>(sector, kSectorSize)->nextSequence;
                // The pointer replaces the extent being walked, so whatever follows it in the old
                // extent is not read.
                length = next.length.Get();
                location = next.location.Get();
                followed = true;
                break;
            } else if (tag == kTagTerminating || tag == 0) {
                // Tag 0 covers a failed checksum as well as an unrecorded sector; both end the
                // sequence like a terminating descriptor. Other valid tags are passed over.
                return 0;
            }
        }
        if (!followed)
            return 0;
    }
    return 0;
}

}  // namespace

int GetISOVolumeEnd(MMDevice& device, uint32_t* end)
{
    uint8_t sector[kSectorSize];
    // Sectors that hold no matching descriptor are skipped, but a failed read ends the search with
    // its own code.
    for (uint32_t lba = ISOLayout::kFirstDescriptor; lba <= 32; ++lba) {
        const int result = ReadSector(device, lba, sector);
        if (result != 0)
            return result;
        // ECMA-119 8.1: the primary or a supplementary descriptor tells the
        // volume space size (both-endian).
        const uint8_t type = sector[ISOLayout::kDescType];
        // The size field holds its little-endian copy first, which is the one loaded.
        if (ISOLayout::IsVolumeDescriptor(sector) &&
            (type == ISOLayout::kPrimaryDescriptor || type == ISOLayout::kSupplementaryDescriptor)) {
            *end = LoadLE32(sector + ISOLayout::kDescVolumeSpaceSize);
            return 0;
        }
    }
    return Result::BadRequest;
}

int GetUDFPartitionEnd(MMDevice& device, uint32_t* end)
{
    const uint8_t type = device.GetMediumType();
    if (type != MediumType::kDVDRAM && type != MediumType::kDVDPlusRW && type != MediumType::kBDRE)
        return Result::BadRequest;
    uint8_t anchor[kSectorSize];
    int result = ReadSector(device, kAnchorSector, anchor);
    if (result != 0)
        return result;
    // Without a valid anchor tag the extents below would be arbitrary numbers, so nothing is
    // followed.
    if (TagOf(anchor) != kTagAnchor)
        return Result::BadRequest;
    // Main and reserve volume descriptor sequence extents, 3/10.2.
    const AnchorVolumeDescriptorPointer avdp = *GetRecord<AnchorVolumeDescriptorPointer>(anchor, kSectorSize);
    for (const ExtentAd& sequence : {avdp.mainSequence, avdp.reserveSequence}) {
        bool found = false;
        // Starts at 0 for each sequence because WalkSequence only raises it: partitions ending at
        // 1257 and 2500 give 2500.
        uint32_t partitionEnd = 0;
        result = WalkSequence(device, sequence.length.Get(), sequence.location.Get(), &found, &partitionEnd);
        if (result != 0)
            return result;
        // The reserve sequence is walked only when the main one was read without error and held no
        // partition descriptor.
        if (found) {
            *end = partitionEnd;
            return 0;
        }
    }
    return Result::BadRequest;
}

int GetExistingVolumeEnd(MMDevice& device, uint32_t* end)
{
    *end = 0;
    int result = GetISOVolumeEnd(device, end);
    if (result != Result::BadRequest)
        return result;
    result = GetUDFPartitionEnd(device, end);
    if (result == Result::BadRequest) {
        *end = 0;
        // Success with end 0 lets a caller use the value directly as the address to write from.
        return 0;
    }
    return result;
}

}  // namespace DrvLib
