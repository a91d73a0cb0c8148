// The CRC of sub-channel data: Q frames (ECMA-130) and CD-Text packs.
// CRC-16 with the polynomial x^16 + x^12 + x^5 + 1, start value 0, stored
// inverted, most significant byte first (CRC-16/GSM).
#pragma once

#include <cstdint>

uint16_t SubchannelCRC(const uint8_t* data, unsigned length);
// Writes the CRC of data[0..length-1] into data[length] and data[length + 1].
void StoreSubchannelCRC(uint8_t* data, unsigned length);
// Whether data[length] and data[length + 1] hold the CRC of the bytes before.
bool CheckSubchannelCRC(const uint8_t* data, unsigned length);
