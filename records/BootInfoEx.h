// BootInfoEx: the El Torito boot-catalogue settings record (the host's boot
// options, the builder's boot settings and the boot session read from a
// disc). Packed, little-endian, 89 bytes; a fresh record holds the
// "leave as is" defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct BootInfoEx {
    char identifier[24] = {'B', 'S', '_', 'N', 'D', 'E', 'F'};  // validation-entry ID text
    std::uint8_t bootIndicator = 255;                           // 1: the default entry is bootable
    std::int32_t loadSegment = 0x07C0;                          // low 16 bits used
    std::int32_t platformId = 0;                                // low 8 bits used
    std::int32_t mediaType = 2;                                 // emulation, low 8 bits used
    std::int32_t sectorCount = 1;                               // low 16 bits used
    std::uint8_t unused[47] = {};
    std::uint8_t extra = 0;  // copied, not read
};
#pragma pack(pop)

static_assert(sizeof(BootInfoEx) == 89);
static_assert(offsetof(BootInfoEx, bootIndicator) == 24);
static_assert(offsetof(BootInfoEx, loadSegment) == 25);
static_assert(offsetof(BootInfoEx, platformId) == 29);
static_assert(offsetof(BootInfoEx, mediaType) == 33);
static_assert(offsetof(BootInfoEx, sectorCount) == 37);
static_assert(offsetof(BootInfoEx, unused) == 41);
static_assert(offsetof(BootInfoEx, extra) == 88);
