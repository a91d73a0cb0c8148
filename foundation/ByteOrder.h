// Byte-order reversal for the big-endian fields of MMC commands and disc
// structures.
#pragma once

#include <cstdint>

constexpr std::uint16_t ByteSwap16(std::uint16_t v)
{
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

constexpr std::uint32_t ByteSwap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
