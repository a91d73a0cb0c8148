/*
 * Composes the generated parts of a CD sector in place in the caller's buffer, and scrambles it.
 * Each Make method fills in the sync and header, the checksums, or both, as its two flags ask.
 * Mode 1 needs its header before the checksums, Mode 2 after them. Scrambling belongs last,
 * because the checksums are computed over plain bytes.
 */
#include "devices/cd/RawSector.h"

#include <array>
#include <cstring>

#include "devices/cd/SectorChecksums.h"
#include "formats/cd/SectorForms.h"
#include "foundation/ByteOrder.h"

namespace {

using DrvLib::CdSector::kHeaderOffset;
using DrvLib::CdSector::kSync;
constexpr int kScrambledBytes = DrvLib::CdSector::kScrambledBytes;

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
            // The output bit is taken before the shift, so the preset 1 gives a first byte of 01h;
            // the feedback bit set at position 14 comes out 15 steps later, making the second byte
            // 80h.
            value |= (shiftRegister & 1) << bit;
            const unsigned feedback = (shiftRegister ^ (shiftRegister >> 1)) & 1;
            shiftRegister = (shiftRegister >> 1) | (feedback << 14);
        }
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    }
    return table;
}

constexpr std::array<uint8_t, kScrambledBytes> kScrambleTable = MakeScrambleTable();

}  // namespace

const uint8_t* RawSector::GetScrambleTable() { return kScrambleTable.data(); }

void RawSector::WriteHeader(const MSF& time, uint8_t mode)
{
    std::memcpy(data_, kSync, sizeof kSync);
    // Works on a copy because ToBCD converts in place; minute 74 is stored as 74h.
    MSF bcd = time;
    bcd.ToBCD();
    data_[kHeaderOffset] = bcd.minute;
    data_[kHeaderOffset + 1] = bcd.second;
    data_[kHeaderOffset + 2] = bcd.frame;
    data_[DrvLib::CdSector::kModeOffset] = mode;
}

void RawSector::MakeMode1(const MSF& time, bool writeHeader, bool writeEDC)
{
    // The header goes first because the Mode 1 EDC and parity both cover it.
    if (writeHeader)
        WriteHeader(time, DrvLib::kMode1Layout.mode);
    if (writeEDC) {
        // The zero field is cleared before the parity, which covers it along with the EDC.
        std::memset(data_ + DrvLib::kMode1Layout.EdcOffset() + DrvLib::kMode1Layout.edc, 0, DrvLib::kMode1Layout.zero);
        StoreLE32(data_ + DrvLib::kMode1Layout.EdcOffset(),
                  ComputeEDC(data_, DrvLib::kMode1Layout.edcFirst, DrvLib::kMode1Layout.EdcLast()));
        ComputeECCP(data_ + kHeaderOffset);
        // Q parity also covers the P parity bytes, so it has to follow ComputeECCP.
        ComputeECCQ(data_ + kHeaderOffset);
    }
}

void RawSector::MakeMode2Header(const MSF& time, bool writeHeader)
{
    if (writeHeader)
        WriteHeader(time, DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Formless).mode);
}

// EDC (and, for Form 1, parity) of a Mode 2 sector, computed over a zero
// header; the caller's sync and header come back when they are to be kept.
void RawSector::ComputeMode2EDC(DrvLib::SectorForm form, bool writeHeader)
{
    const DrvLib::SectorFormLayout& layout = DrvLib::LayoutOf(form);
    // Holds the 12 sync and 4 header bytes while the header is zeroed.
    uint8_t kept[sizeof kSync + DrvLib::CdSector::kHeaderBytes];
    if (writeHeader)
        std::memcpy(data_, kSync, sizeof kSync);
    else
        std::memcpy(kept, data_, sizeof kept);
    std::memset(data_ + kHeaderOffset, 0, DrvLib::CdSector::kHeaderBytes);
    StoreLE32(data_ + layout.EdcOffset(), ComputeEDC(data_, layout.edcFirst, layout.EdcLast()));
    // Form 2 has no parity, so it ends with the EDC.
    if (layout.pParity != 0) {
        ComputeECCP(data_ + kHeaderOffset);
        ComputeECCQ(data_ + kHeaderOffset);
    }
    if (!writeHeader)
        std::memcpy(data_, kept, sizeof kept);
}

void RawSector::MakeMode2Form1(const MSF& time, bool writeHeader, bool writeEDC)
{
    // The EDC step leaves the header zero when writeHeader is set, so the real header must be
    // written after it.
    if (writeEDC)
        ComputeMode2EDC(DrvLib::SectorForm::Mode2Form1, writeHeader);
    if (writeHeader)
        MakeMode2Header(time, true);
}

void RawSector::MakeMode2Form2(const MSF& time, bool writeHeader, bool writeEDC)
{
    if (writeEDC)
        ComputeMode2EDC(DrvLib::SectorForm::Mode2Form2, writeHeader);
    if (writeHeader)
        MakeMode2Header(time, true);
}

void RawSector::Scramble()
{
    // The sync pattern in bytes 0-11 stays unscrambled, so table entry 0 applies to the minute
    // byte at offset 12.
    for (int i = 0; i < kScrambledBytes; ++i)
        data_[kHeaderOffset + i] ^= kScrambleTable[static_cast<size_t>(i)];
}
