#include "devices/cd/CDTextPack.h"

void CDTextPacksToSubchannel(const std::vector<CDTextPack>& packs, std::vector<uint8_t>& out)
{
    out.clear();
    out.resize(packs.size() * kCDTextSymbolsPerPack);
    uint8_t* symbol = out.data();
    for (const CDTextPack& pack : packs) {
        for (int i = 0; i < kCDTextPackSize; i += 3) {
            const uint32_t group = uint32_t{pack[i]} << 16 | uint32_t{pack[i + 1]} << 8 | pack[i + 2];
            *symbol++ = static_cast<uint8_t>((group >> 18) & 0x3F);
            *symbol++ = static_cast<uint8_t>((group >> 12) & 0x3F);
            *symbol++ = static_cast<uint8_t>((group >> 6) & 0x3F);
            *symbol++ = static_cast<uint8_t>(group & 0x3F);
        }
    }
}
