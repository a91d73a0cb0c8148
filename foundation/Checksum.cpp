/*
 * Computes a CRC-16 one byte at a time, using a table of 256 remainders built at compile time.
 */
#include "foundation/Checksum.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // For i = 1, seven shifts take 0x0100 to 0x8000; the eighth shifts that bit out and XORs,
        // leaving 0x1021 after the cast.
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

}  // namespace

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, unsigned length)
{
    for (unsigned i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}
