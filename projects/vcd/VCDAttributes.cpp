/*
 * Keeps play-item data on file nodes and encodes values for the disc. Callers that ask for the
 * same node share one VCDAttributes object, so a change made through one pointer is seen through
 * the others.
 */
#include "projects/vcd/VCDAttributes.h"

namespace Projects {

void VCDAttributes::SetSubheader(std::uint8_t file, std::uint8_t channel, std::uint8_t submode, std::uint8_t coding)
{
    const std::uint8_t bytes[4] = {file, channel, submode, coding};
    for (int i = 0; i < 8; ++i)
        subheader[i] = bytes[i % 4];
}

VCDAttributes* FindVCDAttributes(const FileSys::FSObject* node)
{
    return node->GetAttributeAs<VCDAttributes>(FileSys::AttrKeys::VCDAttributes);
}

VCDAttributes* GetOrCreateVCDAttributes(FileSys::FSObject* node)
{
    if (VCDAttributes* found = FindVCDAttributes(node))
        return found;
    // A foreign attribute under the key is replaced.
    node->RemoveAttribute(FileSys::AttrKeys::VCDAttributes);
    auto* made = new VCDAttributes;
    node->SetAttribute(FileSys::AttrKeys::VCDAttributes, made);
    return made;
}

std::uint8_t EncodePsdWaitTime(int seconds)
{
    if (seconds == 0xFFFF)
        return 0xFF;
    if (seconds >= 0 && seconds <= 60)
        return static_cast<std::uint8_t>(seconds);
    // The division drops the remainder: 61 to 69 seconds give 60, and 75 gives 61. 2000 gives 254,
    // the same byte as the fallback below.
    if (seconds > 60 && seconds <= 2000)
        return static_cast<std::uint8_t>((seconds - 60) / 10 + 60);
    return 0xFE;
}

const FileSys::AttributeKey& VCDAVFlags::Key()
{
    static const FileSys::AttributeKey key("VCDAVFlags");
    return key;
}

void VCDAVFlags::Set(std::size_t pack, bool video)
{
    // Skipped packs become video: Set(5, false) on an empty vector makes six bits, of which only
    // the last is clear.
    if (pack >= bits_.size())
        bits_.resize(pack + 1, true);
    bits_[pack] = video;
}

}  // namespace Projects
