/*
 * Bounds the format capacity list by its own length byte, and builds the FORMAT UNIT list in host
 * byte order until ToWire converts it in place.
 */
#include "formats/mmc/CapacityReplies.h"

#include "foundation/ByteOrder.h"

#include <cstring>

namespace DrvLib {

FormatCapacitiesReply::FormatCapacitiesReply(const ReplyView& received)
    : list_(received.Sub(0, kHeaderSize + size_t(received.Get8(kListLength))))
{
}

size_t FormatCapacitiesReply::FormattableCount() const
{
    // Descriptor n starts at 4 + 8 * (n + 1), so a list length of 24 gives 28 bytes and a count of
    // 2.
    size_t n = 0;
    while (list_.Has(Formattable(n), kDescriptorSize))
        ++n;
    return n;
}

void FormatUnitList::Set(uint8_t formatType, uint8_t subType, uint32_t blocks, uint16_t parameter)
{
    std::memset(raw, 0, kSize);
    raw[kFlags] = 0x82;
    StoreHost16(raw + kDescriptorLength, 8);
    StoreHost32(raw + kBlocks, blocks);
    // A format type above 63 loses its top bits here.
    raw[kType] = static_cast<uint8_t>(formatType << 2 | (subType & 0x03));
    StoreHost16(raw + kParameter, parameter);
}

uint32_t FormatUnitList::Blocks() const { return LoadHost32(raw + kBlocks); }

uint16_t FormatUnitList::Parameter() const { return LoadHost16(raw + kParameter); }

void FormatUnitList::ToWire(uint8_t* list)
{
    StoreBE16(list + kDescriptorLength, LoadHost16(list + kDescriptorLength));
    StoreBE32(list + kBlocks, LoadHost32(list + kBlocks));
    StoreBE16(list + kParameter, LoadHost16(list + kParameter));
}

}  // namespace DrvLib
