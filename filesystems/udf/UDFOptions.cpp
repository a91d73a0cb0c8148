/*
 * Checks a UDF revision together with its partition type and streams, and formats a revision as
 * text, without keeping any state.
 */
#include "filesystems/udf/UDFOptions.h"

#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

int ValidateUDFOptions(std::int32_t revision, std::int32_t partitionType, bool writeStreams)
{
    // Tested before the revision, so partition type 3 gives InvalidUdfOption even with an unknown
    // revision.
    if (partitionType < kPartitionPhysical || partitionType > kPartitionSparable)
        return Result::InvalidUdfOption;
    switch (revision) {
    case 0x0102:
        return partitionType != kPartitionPhysical || writeStreams ? Result::InvalidUdfOption : Result::Success;
    case 0x0150:
        return writeStreams ? Result::InvalidUdfOption : Result::Success;
    case 0x0200:
    case 0x0201:
    case 0x0250:
    case 0x0260:
        return Result::Success;
    default:
        return Result::InvalidUdfVersion;
    }
}

KString FormatUDFRevision(std::int32_t revision)
{
    // 0x00010250 therefore formats as "2.50", though ValidateUDFOptions, which compares all 32
    // bits, rejects it.
    const auto low = static_cast<std::uint16_t>(revision);
    for (std::uint16_t known : kUdfRevisions)
        if (known == low)
            return KString::FromFormat("%x.%02x", unsigned(low >> 8), unsigned(low & 0xFF));
    return KString("'unknown revision'");
}

}  // namespace FileSys::UDFLib
