// CD-Text packs (MMC CD-Text annex; Red Book CD-Text): 18-byte packs carried in
// the R-W sub-channel of the lead-in.
//   byte 0      pack type (0x80 title ... 0x85 message, 0x8F size information)
//   byte 1      track number of the first character (bit 7 extension flag)
//   byte 2      sequence number
//   byte 3      bit 7 double-byte, bits 4-6 block number, bits 0-3 character
//               position (characters of the string in earlier packs, max 15)
//   bytes 4-15  text
//   bytes 16-17 CRC-16 of bytes 0-15, inverted, most significant byte first
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using CDTextPack = std::array<uint8_t, 18>;

constexpr uint8_t kCDTextFirstTextType = 0x80;
constexpr uint8_t kCDTextLastTextType = 0x85;
constexpr uint8_t kCDTextSizeInfoType = 0x8F;
constexpr int kCDTextPackSize = 18;
constexpr int kCDTextPackTextSize = 12;
constexpr int kCDTextSymbolsPerPack = 24;  // six-bit R-W symbols

// Clears out and fills it with the R-W symbols of the packs, in order: each
// group of three pack bytes becomes four 6-bit symbols, most significant
// first, each in the low six bits of a byte (P and Q bits 0). Four packs fill
// the 96 sub-channel bytes of one frame.
void CDTextPacksToSubchannel(const std::vector<CDTextPack>& packs, std::vector<uint8_t>& out);

// The inverse: the pack bytes of count R-W symbols (the low six bits of each
// byte), three bytes for every four symbols.
void SubchannelToCDTextPacks(const uint8_t* symbols, size_t count, std::vector<uint8_t>& out);
