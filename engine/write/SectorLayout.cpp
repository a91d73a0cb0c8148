/*
 * Computes the byte size of a CD sector made up of selected parts and rebuilds host sectors into
 * such a selection. Both jobs walk one size table, indexed by sector type and part, in ascending
 * bit order, so a size from SizeOf matches the bytes Convert writes for the same row and mask.
 */
#include "engine/write/SectorLayout.h"

#include <array>
#include <cstring>

#include "formats/cd/SectorForms.h"

namespace Projects {

namespace {

constexpr int kParts = 7;
using Sizes = std::array<std::uint32_t, kParts>;

// The parts of a sector of a form in RawSectorPart order: sync and header,
// sub-header, user data, EDC/ECC, then the three forms of sub-channel.
constexpr Sizes PartsOf(DrvLib::SectorForm form)
{
    const DrvLib::SectorFormLayout& layout = DrvLib::LayoutOf(form);
    return {layout.syncHeader,      layout.subheader,
            layout.user,            layout.TrailerBytes(),
            DrvLib::CdSector::kSubchannelPQBytes, DrvLib::CdSector::kSubchannelBytes,
            DrvLib::CdSector::kSubchannelBytes};
}

// By row: the host's sector types.
constexpr Sizes kSizes[5] = {
        PartsOf(DrvLib::SectorForm::Audio),      PartsOf(DrvLib::SectorForm::Mode1),
        PartsOf(DrvLib::SectorForm::Mode2Formless), PartsOf(DrvLib::SectorForm::Mode2Form1),
        PartsOf(DrvLib::SectorForm::Mode2Form2),
};
constexpr std::uint32_t kSubHeaderPart = 0x02;
// File 0, channel 0, sub-mode data, coding 0; twice (CD-ROM XA).
constexpr std::uint8_t kForm1SubHeader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};

}  // namespace

// Bit i of parts selects column i; higher bits are ignored and an unknown row gives 0. Mode 1 with
// parts 0x05 (sync and header, user data) gives 16 + 2048 = 2064.
std::uint32_t SectorLayout::SizeOf(std::int32_t row, std::uint32_t parts)
{
    if (row < 0 || row > 4)
        return 0;
    std::uint32_t size = 0;
    for (int i = 0; i < kParts; ++i) {
        if (parts & (1u << i))
            size += kSizes[row][i];
    }
    return size;
}

std::uint32_t SectorLayout::GetSize() const { return SizeOf(row_, parts_); }

// out must have room for GetSize() bytes. With hostParts 0, host is never read and the result is
// 0.
std::uint32_t SectorLayout::Convert(const std::uint8_t* host, std::uint32_t hostParts, std::uint32_t kept,
                                    std::uint8_t* out) const
{
    std::uint32_t used = 0;
    for (int i = 0; i < kParts; ++i) {
        const std::uint32_t part = 1u << i;
        const std::uint32_t size = kSizes[row_][i];
        if (parts_ & part) {
            if ((kept & part) && (hostParts & part))
                std::memcpy(out, host + used, size);
            else if (part == kSubHeaderPart && row_ == kForm1)
                std::memcpy(out, kForm1SubHeader, sizeof kForm1SubHeader);
            else
                std::memset(out, 0, size);
            out += size;
        }
        // Skips host parts that are not output too, otherwise later parts would be copied from the
        // wrong offset.
        if (hostParts & part)
            used += size;
    }
    return used;
}

}  // namespace Projects
