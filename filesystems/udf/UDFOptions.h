// The UDF revisions and partition types the builders support, and the check
// a project runs before it accepts new UDF options.
#pragma once

#include <cstdint>

#include "foundation/KString.h"

namespace FileSys::UDFLib {

// Partition types of the UDF options record.
enum UDFPartitionType : std::int32_t {
    kPartitionPhysical = 0,
    kPartitionVirtual = 1,  // write-once with a virtual allocation table
    kPartitionSparable = 2,
};

// The six revisions, 0xMMmm.
constexpr std::uint16_t kUdfRevisions[] = {0x0102, 0x0150, 0x0200, 0x0201, 0x0250, 0x0260};

// 0 when the builders support the combination; Result::InvalidUdfOption for
// a partition type outside 0-2, and for a virtual or sparable partition or
// named streams at 1.02, or named streams at 1.50; Result::InvalidUdfVersion
// for any other revision.
int ValidateUDFOptions(std::int32_t revision, std::int32_t partitionType, bool writeStreams);

// "1.02" ... "2.60" for the six revisions (low 16 bits compared), else
// "'unknown revision'".
KString FormatUDFRevision(std::int32_t revision);

}  // namespace FileSys::UDFLib
