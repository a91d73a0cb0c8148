/*
 * Cuts the first feature descriptor to its stated extent and counts the whole profile descriptors
 * inside it.
 */
#include "formats/mmc/ConfigurationReply.h"

namespace DrvLib {

ReplyView ConfigurationReply::Feature() const
{
    const ReplyView reply = received_.Sub(0, 4 + size_t(DataLength()));
    return reply.Sub(kHeaderSize, kFeatureData + size_t(reply.Get8(kHeaderSize + kAdditionalLength)));
}

size_t ConfigurationReply::ProfileCount(const ReplyView& feature)
{
    size_t n = 0;
    // With 12 feature bytes n stops at 2.
    while (feature.Has(kFeatureData + kProfileDescriptorSize * n, kProfileDescriptorSize))
        ++n;
    return n;
}

}  // namespace DrvLib
