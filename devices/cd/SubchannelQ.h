// The Q channel inside 96 bytes of raw P-W sub-channel (ECMA-130 22.1): each
// sub-channel byte of a sector carries one bit of each channel, P in bit 7,
// Q in bit 6, R-W in bits 5-0; the 96 Q bits of a sector, most significant
// first, are the 12 bytes of its Q frame (10 data bytes and the CRC).
#pragma once

#include <cstdint>

#include "formats/cd/SectorForms.h"

constexpr int kSubchannelBytes = DrvLib::CdSector::kSubchannelBytes;
constexpr int kQFrameBytes = 12;

// Writes the 12 bytes of q into the Q bits of sub: each byte of sub becomes
// (its old value AND keepMask) OR 40h where the bit is set.
void WriteQBits(uint8_t* sub, const uint8_t* q, uint8_t keepMask);
// Reads the Q frame out of the Q bits of sub.
void ReadQBits(const uint8_t* sub, uint8_t* q);
