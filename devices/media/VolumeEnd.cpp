#include "devices/media/VolumeEnd.h"

#include "devices/recorder/SenseCode.h"
#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

constexpr uint32_t kSectorSize = 2048;

// ECMA-167 3/7.2 tag identifiers.
constexpr uint16_t kTagVolumeDescriptorPointer = 3;
constexpr uint16_t kTagAnchor = 2;
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagTerminating = 8;

// A sequence longer than this is not followed further (ECMA-167 asks for at
// least 16 sectors; writers use 16 or 32).
constexpr uint32_t kMaxSequenceSectors = 256;
constexpr int kMaxSequenceExtents = 4;

int ReadSector(MMDevice& device, uint32_t lba, uint8_t* sector)
{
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
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (i != 4)
            sum = static_cast<uint8_t>(sum + sector[i]);
    }
    return sum == sector[4] ? LoadLE16(sector) : 0;
}

// Walks one volume descriptor sequence from the extent (length, location).
// *found: a partition descriptor was met; *end: the largest partition end.
int WalkSequence(MMDevice& device, uint32_t length, uint32_t location, bool* found, uint32_t* end)
{
    uint8_t sector[kSectorSize];
    for (int extent = 0; extent < kMaxSequenceExtents; ++extent) {
        const uint32_t count = std::min(length / kSectorSize, kMaxSequenceSectors);
        bool followed = false;
        for (uint32_t i = 0; i < count; ++i) {
            const int result = ReadSector(device, location + i, sector);
            if (result != 0)
                return result;
            const uint16_t tag = TagOf(sector);
            if (tag == kTagPartition) {
                // Partition Starting Location (188) and Partition Length (192), 3/10.5.
                *end = std::max(*end, LoadLE32(sector + 188) + LoadLE32(sector + 192));
                *found = true;
            } else if (tag == kTagVolumeDescriptorPointer) {
                // Next Volume Descriptor Sequence Extent (20), 3/10.3.
                length = LoadLE32(sector + 20);
                location = LoadLE32(sector + 24);
                followed = true;
                break;
            } else if (tag == kTagTerminating || tag == 0) {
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
    for (uint32_t lba = 16; lba <= 32; ++lba) {
        const int result = ReadSector(device, lba, sector);
        if (result != 0)
            return result;
        // ECMA-119 8.1: type, "CD001"; volume space size both-endian at 80.
        if (std::memcmp(sector + 1, "CD001", 5) == 0 && (sector[0] == 1 || sector[0] == 2)) {
            *end = LoadLE32(sector + 80);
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
    int result = ReadSector(device, 256, anchor);
    if (result != 0)
        return result;
    if (TagOf(anchor) != kTagAnchor)
        return Result::BadRequest;
    // Main (16) and reserve (24) volume descriptor sequence extents, 3/10.2.
    for (size_t at : {size_t{16}, size_t{24}}) {
        bool found = false;
        uint32_t partitionEnd = 0;
        result = WalkSequence(device, LoadLE32(anchor + at), LoadLE32(anchor + at + 4), &found, &partitionEnd);
        if (result != 0)
            return result;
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
        return 0;
    }
    return result;
}

}  // namespace DrvLib
