// The error detection and correction codes of a CD-ROM sector (ECMA-130
// Annex A): the 32-bit EDC and the two Reed-Solomon parity layers P and Q.
#pragma once

#include <cstdint>

// EDC over bytes first..last (inclusive) of data: CRC with the polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, least significant bit first,
// start value 0, no final inversion. 0 when last < first.
uint32_t ComputeEDC(const uint8_t* data, int first, int last);

// P and Q parity of a sector, given a pointer to its byte 12 (the header).
// P covers header + 0 .. header + 2063 and is written at header + 2064
// (172 bytes); Q covers header + 0 .. header + 2235 (the P bytes included) and
// is written at header + 2236 (104 bytes). Compute P before Q.
void ComputeECCP(uint8_t* header);
void ComputeECCQ(uint8_t* header);
