// The volume structures of a UDF volume (ECMA-167 parts 2 and 3, OSTA UDF
// 2.2): the volume recognition sequence, a volume descriptor sequence
// (primary, implementation use, partition, logical volume, unallocated space,
// terminating), the integrity sequence and an anchor.
#pragma once

#include <cstdint>

#include "filesystems/image/IImage.h"
#include "filesystems/udf/ExtentList.h"
#include "filesystems/udf/IPartition.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KString.h"

namespace FileSys::UDFLib {

// Fixed places of the volume structures from the session's first sector
// (OSTA UDF 2.2.3): the main sequence at 32, the integrity sequence at 128
// (the anchor at kAnchorSector). Both volume descriptor sequences are 16
// sectors long.
constexpr std::uint32_t kMainSequence = 32;
constexpr std::uint32_t kIntegritySequence = 128;
constexpr std::uint32_t kSequenceBytes = 16 * kBlockSize;

struct VolumeContext {
    IImage* image = nullptr;
    std::uint16_t descriptorVersion = 2;
    std::uint16_t revision = 0x0102;
    std::uint8_t partitionContentsFlags = 0;
    std::uint32_t accessType = 1;  // of the main partition (ECMA-167 3/10.5.7)
    KString volumeLabel;
    IPartition* mainPartition = nullptr;
    IPartition* secondPartition = nullptr;  // may be null
    LogicalAddress fileSet;
    std::uint32_t integrityLength = 4096;
    std::uint32_t integrityLocation = 0;
    std::int64_t creationTime = 0;
    bool sixteenBitNames = true;
    KString implementationId;
};

struct IntegrityContext {
    IImage* image = nullptr;
    std::uint16_t descriptorVersion = 2;
    std::uint64_t nextUniqueId = 0;
    std::uint16_t revision = 0x0102;
    std::uint32_t fileCount = 0;
    std::uint32_t directoryCount = 0;
    IPartition* mainPartition = nullptr;
    IPartition* secondPartition = nullptr;
    bool secondIsVirtual = false;  // the integrity stays open under a virtual allocation table
    KString implementationId;
};

// BEA01, NSR02 (version 2) or NSR03 (version 3), TEA01 at first..first+2.
void WriteVolumeRecognitionSequence(IImage& image, std::uint32_t first, std::uint16_t descriptorVersion);
// PVD, IUVD, PD, LVD, USD and TD at first..first+5.
void WriteVolumeDescriptorSequence(const VolumeContext& context, std::uint32_t first);
// LVID at sector, TD at sector + 1.
void WriteIntegritySequence(const IntegrityContext& context, std::uint32_t sector);
// Anchor volume descriptor pointer (ECMA-167 3/10.2).
void WriteAnchor(IImage& image, std::uint32_t sector, std::uint32_t mainLocation, std::uint32_t reserveLocation,
                 std::uint16_t descriptorVersion);

// The volume set identifier's first characters: the creation time's low 32
// bits as 8 hexadecimal digits (OSTA UDF 2.2.2.5).
KString MakeVolumeSetPrefix(std::int64_t creationTime);

}  // namespace FileSys::UDFLib
