// CdSectorCoder: builds and takes apart 2352-byte CD sectors (ECMA-130):
// sync and header, the Mode 1 / Mode 2 layouts, EDC and the P/Q ECC, and the
// scrambler that raw writing applies to data sectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Testing {

class CdSectorCoder {
public:
    static constexpr size_t kRawSize = 2352;
    static constexpr size_t kUserSize = 2048;

    // Absolute time of a logical block address (LBA 0 = 00:02:00). Lead-in
    // addresses (negative) map to the 90-99 minute range (ECMA-130 14.3).
    static void LbaToMsf(int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f);
    static int32_t MsfToLba(uint8_t m, uint8_t s, uint8_t f);
    static uint8_t ToBcd(unsigned value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }
    static unsigned FromBcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

    // Whole sectors from user data. sector receives kRawSize bytes.
    static void EncodeMode1(int32_t lba, const uint8_t* user2048, uint8_t* sector);
    // subheader: 4 bytes (file, channel, submode, coding), written twice.
    static void EncodeMode2Form1(int32_t lba, const uint8_t* subheader, const uint8_t* user2048, uint8_t* sector);
    static void EncodeMode2Form2(int32_t lba, const uint8_t* subheader, const uint8_t* user2324, uint8_t* sector);
    // Mode 2 formless: 2336 bytes after the header, as they are.
    static void EncodeMode2Formless(int32_t lba, const uint8_t* data2336, uint8_t* sector);
    // Mode 2 with its 8-byte sub-header first (2336 bytes): Form 1 or Form 2
    // chosen by the sub-header's form bit (submode bit 5).
    static void EncodeMode2FromSubheader(int32_t lba, const uint8_t* data2336, uint8_t* sector);
    static void EncodeZeroMode1(int32_t lba, uint8_t* sector);

    // True when bytes 0-11 hold the sync pattern.
    static bool HasSync(const uint8_t* sector);
    // The sector's mode byte (0, 1, 2), or -1 without sync (audio).
    static int GetMode(const uint8_t* sector);
    // For Mode 2: true when the sub-header says Form 2.
    static bool IsForm2(const uint8_t* sector) { return (sector[18] & 0x20) != 0; }

    // Offset and size of the user data of a data sector; false for audio.
    static bool GetUserData(const uint8_t* sector, size_t& offset, size_t& size);

    // ECMA-130 Annex B scrambler over bytes 12-2351 (its own inverse).
    static void Scramble(uint8_t* sector);

    // EDC (ECMA-130 14.3) over n bytes.
    static uint32_t ComputeEdc(const uint8_t* data, size_t n);
};

}  // namespace Testing
