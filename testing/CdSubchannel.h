// CdSubchannel: the P and Q sub-channel of CD sectors (ECMA-130 22, IEC 60908):
// Q frames (position, catalogue number, ISRC) with their CRC, and the
// interleaved 96-byte raw P-W form that recorders read and write.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Testing {

// The 12 bytes of one Q frame: control/ADR, 9 data bytes, CRC (big-endian).
using QFrame = std::array<uint8_t, 12>;

class CdSubchannel {
public:
    // Position frame (ADR 1) of a program-area sector.
    // relative: frames since the index 1 start (counting down in a pregap).
    static QFrame MakePosition(uint8_t control, uint8_t track, uint8_t index, int32_t relative, int32_t lba);
    // Catalogue number frame (ADR 2); mcn has 13 digits.
    static QFrame MakeMcn(uint8_t control, const std::string& mcn, int32_t lba);
    // ISRC frame (ADR 3); isrc has 12 characters.
    static QFrame MakeIsrc(uint8_t control, const std::string& isrc, int32_t lba);
    // The 12 characters of an ISRC frame (MakeIsrc's inverse).
    static std::string IsrcOf(const QFrame& q);
    // Lead-in table-of-contents frame (ADR 1, TNO 0) for one POINT.
    static QFrame MakeLeadIn(uint8_t control, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf, int32_t lba);

    // CRC-16 (x^16 + x^12 + x^5 + 1), inverted, over the first 10 bytes.
    static uint16_t ComputeCrc(const uint8_t* q10);
    static void SetCrc(QFrame& q);
    static bool HasValidCrc(const QFrame& q);

    // Interleave P (one flag for the whole sector) and Q into 96 raw bytes
    // (bit 7 of byte i = P bit i, bit 6 = Q bit i); R-W stay 0.
    static void Interleave(bool pFlag, const QFrame& q, uint8_t* raw96);
    static QFrame ExtractQ(const uint8_t* raw96);

    // 16-byte formatted Q as READ CD returns it: the 12 frame bytes and four zeros.
    static void FormatQ(const QFrame& q, uint8_t* out16);
};

}  // namespace Testing
