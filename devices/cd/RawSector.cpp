#include "devices/cd/RawSector.h"

#include <array>
#include <cstring>

#include "devices/cd/SectorChecksums.h"
#include "foundation/ByteOrder.h"

namespace {

constexpr int kScrambledBytes = 2340;

// ECMA-130 Annex B: a 15-bit shift register with feedback x^15 + x + 1,
// preset to 1; its output, least significant bit first, is XORed into
// bytes 12-2351.
constexpr std::array<uint8_t, kScrambledBytes> MakeScrambleTable()
{
    std::array<uint8_t, kScrambledBytes> table{};
    unsigned shiftRegister = 1;
    for (int i = 0; i < kScrambledBytes; ++i) {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            value |= (shiftRegister & 1) << bit;
            const unsigned feedback = (shiftRegister ^ (shiftRegister >> 1)) & 1;
            shiftRegister = (shiftRegister >> 1) | (feedback << 14);
        }
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    }
    return table;
}

constexpr std::array<uint8_t, kScrambledBytes> kScrambleTable = MakeScrambleTable();

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

}  // namespace

const uint8_t* RawSector::GetScrambleTable() { return kScrambleTable.data(); }

void RawSector::WriteHeader(const MSF& time, uint8_t mode)
{
    std::memcpy(data_, kSync, sizeof kSync);
    MSF bcd = time;
    bcd.ToBCD();
    data_[12] = bcd.minute;
    data_[13] = bcd.second;
    data_[14] = bcd.frame;
    data_[15] = mode;
}

void RawSector::MakeMode1(const MSF& time, bool writeHeader, bool writeEDC)
{
    if (writeHeader)
        WriteHeader(time, 1);
    if (writeEDC) {
        std::memset(data_ + 2068, 0, 8);
        StoreLE32(data_ + 2064, ComputeEDC(data_, 0, 2063));
        ComputeECCP(data_ + 12);
        ComputeECCQ(data_ + 12);
    }
}

void RawSector::MakeMode2Header(const MSF& time, bool writeHeader)
{
    if (writeHeader)
        WriteHeader(time, 2);
}

// EDC (and, for Form 1, parity) of a Mode 2 sector, computed over a zero
// header; the caller's sync and header come back when they are to be kept.
void RawSector::ComputeMode2EDC(int last, bool writeHeader, bool parity)
{
    uint8_t kept[16];
    if (writeHeader)
        std::memcpy(data_, kSync, sizeof kSync);
    else
        std::memcpy(kept, data_, sizeof kept);
    std::memset(data_ + 12, 0, 4);
    StoreLE32(data_ + last + 1, ComputeEDC(data_, 16, last));
    if (parity) {
        ComputeECCP(data_ + 12);
        ComputeECCQ(data_ + 12);
    }
    if (!writeHeader)
        std::memcpy(data_, kept, sizeof kept);
}

void RawSector::MakeMode2Form1(const MSF& time, bool writeHeader, bool writeEDC)
{
    if (writeEDC)
        ComputeMode2EDC(2071, writeHeader, true);
    if (writeHeader)
        WriteHeader(time, 2);
}

void RawSector::MakeMode2Form2(const MSF& time, bool writeHeader, bool writeEDC)
{
    if (writeEDC)
        ComputeMode2EDC(2347, writeHeader, false);
    if (writeHeader)
        WriteHeader(time, 2);
}

void RawSector::Scramble()
{
    for (int i = 0; i < kScrambledBytes; ++i)
        data_[12 + i] ^= kScrambleTable[static_cast<size_t>(i)];
}
