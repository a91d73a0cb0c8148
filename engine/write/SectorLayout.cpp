#include "engine/write/SectorLayout.h"

#include <cstring>

namespace Projects {

namespace {

constexpr int kParts = 7;
constexpr std::uint32_t kSizes[5][kParts] = {
        {0, 0, 2352, 0, 16, 96, 96},    {16, 0, 2048, 288, 16, 96, 96}, {16, 0, 2336, 0, 16, 96, 96},
        {16, 8, 2048, 280, 16, 96, 96}, {16, 8, 2324, 4, 16, 96, 96},
};
constexpr std::uint32_t kSubHeaderPart = 0x02;
// File 0, channel 0, sub-mode data, coding 0; twice (CD-ROM XA).
constexpr std::uint8_t kForm1SubHeader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};

}  // namespace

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
        if (hostParts & part)
            used += size;
    }
    return used;
}

}  // namespace Projects
