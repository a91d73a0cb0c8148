// The end of the file system already on an overwritable medium, found from its
// ISO 9660 volume descriptors or its UDF partition. Results: 0 found,
// Result::BadRequest (3) not found, else SenseToErrorCode of a failed read.
#pragma once

#include "devices/recorder/MMDevice.h"

#include <cstdint>

namespace DrvLib {

// The volume space size of the first primary or supplementary volume
// descriptor in sectors 16-32 (ECMA-119 8.4.8).
int GetISOVolumeEnd(MMDevice& device, uint32_t* end);

// Partition start + length of the partition descriptors in the volume
// descriptor sequence the anchor at sector 256 points to (ECMA-167 3/10.2,
// 3/10.5), main sequence first, then the reserve; only on DVD-RAM, DVD+RW and
// BD-RE.
int GetUDFPartitionEnd(MMDevice& device, uint32_t* end);

// ISO 9660, else UDF; nothing found gives 0 with end 0.
int GetExistingVolumeEnd(MMDevice& device, uint32_t* end);

}  // namespace DrvLib
