/*
 * Converts between 8-bit pack bytes and 6-bit R-W symbols, three bytes to four symbols, through a
 * 24-bit group.
 */
#include "devices/cd/CDTextPack.h"

void CDTextPacksToSubchannel(const std::vector<CDTextPack>& packs, std::vector<uint8_t>& out)
{
    out.clear();
    out.resize(packs.size() * kCDTextSymbolsPerPack);
    uint8_t* symbol = out.data();
    for (const CDTextPack& pack : packs) {
        // 18 bytes make six groups of four symbols, exactly the 24 reserved per pack. Bytes 80 00
        // 01 (hex) become symbols 20 00 00 01.
        for (int i = 0; i < kCDTextPackSize; i += 3) {
            const uint32_t group = uint32_t{pack[i]} << 16 | uint32_t{pack[i + 1]} << 8 | pack[i + 2];
            *symbol++ = static_cast<uint8_t>((group >> 18) & 0x3F);
            *symbol++ = static_cast<uint8_t>((group >> 12) & 0x3F);
            *symbol++ = static_cast<uint8_t>((group >> 6) & 0x3F);
            *symbol++ = static_cast<uint8_t>(group & 0x3F);
        }
    }
}

void SubchannelToCDTextPacks(const uint8_t* symbols, size_t count, std::vector<uint8_t>& out)
{
    out.clear();
    // One to three symbols left over at the end are dropped.
    for (size_t i = 0; i + 4 <= count; i += 4) {
        // The mask removes the P and Q bits.
        const uint32_t group = uint32_t{symbols[i] & 0x3Fu} << 18 | uint32_t{symbols[i + 1] & 0x3Fu} << 12 |
                               uint32_t{symbols[i + 2] & 0x3Fu} << 6 | (symbols[i + 3] & 0x3Fu);
        out.push_back(static_cast<uint8_t>(group >> 16));
        out.push_back(static_cast<uint8_t>(group >> 8));
        out.push_back(static_cast<uint8_t>(group));
    }
}
