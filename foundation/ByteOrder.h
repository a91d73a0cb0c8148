// Byte order of multi-byte fields: reversal, and the fields of a byte buffer
// read and written in big-endian order (MMC commands and replies, SPC sense
// data), little-endian order (ECMA-167 descriptors, ECMA-130 EDC, the index
// and trailer of compressed items), both byte orders one after the other
// (ECMA-119 7.2.3 and 7.3.3) and the host's order (records the recorder layer
// hands on in host order).
#pragma once

#include <cstdint>
#include <cstring>

constexpr std::uint16_t ByteSwap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

constexpr std::uint32_t ByteSwap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Big-endian.
constexpr std::uint16_t LoadBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

constexpr std::uint32_t LoadBE24(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

constexpr std::uint32_t LoadBE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | LoadBE24(p + 1);
}

constexpr void StoreBE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

constexpr void StoreBE24(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 16);
    StoreBE16(p + 1, static_cast<std::uint16_t>(v));
}

constexpr void StoreBE32(std::uint8_t* p, std::uint32_t v)
{
    StoreBE16(p, static_cast<std::uint16_t>(v >> 16));
    StoreBE16(p + 2, static_cast<std::uint16_t>(v));
}

// Little-endian.
constexpr std::uint16_t LoadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint32_t LoadLE32(const std::uint8_t* p)
{
    return LoadLE16(p) | static_cast<std::uint32_t>(LoadLE16(p + 2)) << 16;
}

constexpr std::uint64_t LoadLE64(const std::uint8_t* p)
{
    return LoadLE32(p) | static_cast<std::uint64_t>(LoadLE32(p + 4)) << 32;
}

constexpr void StoreLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void StoreLE32(std::uint8_t* p, std::uint32_t v)
{
    StoreLE16(p, static_cast<std::uint16_t>(v));
    StoreLE16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

constexpr void StoreLE64(std::uint8_t* p, std::uint64_t v)
{
    StoreLE32(p, static_cast<std::uint32_t>(v));
    StoreLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Both byte orders: the little-endian field, then the big-endian one.
constexpr void StoreBoth16(std::uint8_t* p, std::uint16_t v)
{
    StoreLE16(p, v);
    StoreBE16(p + 2, v);
}

constexpr void StoreBoth32(std::uint8_t* p, std::uint32_t v)
{
    StoreLE32(p, v);
    StoreBE32(p + 4, v);
}

// Host order, at any alignment.
inline std::uint16_t LoadHost16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t LoadHost32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreHost16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }

inline void StoreHost32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
