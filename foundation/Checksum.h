// CRC-16 of CD sub-channel Q data (ECMA-130 22.3.4.2 / Red Book) and of UDF
// descriptor tags (ECMA-167 3/7.2.6): polynomial x^16 + x^12 + x^5 + 1
// (0x1021), most significant bit first.
#pragma once

#include <cstdint>

// Continues crc over length bytes: crc = (crc << 8) ^ table[(crc >> 8) ^ byte].
// No reflection and no final XOR; the caller picks the start value and any
// inversion of the result (CRC-16/XMODEM with start 0).
std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, unsigned length);
