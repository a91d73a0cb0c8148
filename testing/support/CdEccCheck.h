// Test support: a check of the ECC of CD data sectors made apart from any
// encoder (ECMA-130 Annex A): every P and Q code word of both byte planes has
// zero Reed-Solomon syndromes, computed in GF(2^8) by shifting, without
// tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlntest {

// GF(2^8) multiplication, field polynomial 0x11D.
inline std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b)
{
    unsigned result = 0, x = a;
    for (int i = 0; i < 8; ++i, x <<= 1) {
        if (x & 0x100)
            x ^= 0x11D;
        if (b & (1 << i))
            result ^= x;
    }
    return static_cast<std::uint8_t>(result);
}

// Both syndromes of a code word c_0..c_{n-1}, for the roots 1 and alpha
// (= 2; by Horner), are zero.
inline bool SyndromesZero(const std::vector<std::uint8_t>& word)
{
    std::uint8_t s0 = 0, s1 = 0;
    for (std::uint8_t value : word) {
        s0 ^= value;
        s1 = static_cast<std::uint8_t>(GfMultiply(s1, 2) ^ value);
    }
    return s0 == 0 && s1 == 0;
}

// The first code word whose syndromes are not zero, as "P column 3 plane 1"
// or "Q diagonal 5 plane 0"; "" when all are. header is the sector's byte 12,
// where the 2340 protected bytes begin: P words are 43 columns of 26 bytes,
// Q words 26 diagonals of 43 bytes and their 2 parity bytes, in each plane.
inline std::string EccFault(const std::uint8_t* header)
{
    for (int plane = 0; plane < 2; ++plane) {
        for (int column = 0; column < 43; ++column) {
            std::vector<std::uint8_t> word;
            for (int row = 0; row < 26; ++row)
                word.push_back(header[2 * (43 * row + column) + plane]);
            if (!SyndromesZero(word))
                return "P column " + std::to_string(column) + " plane " + std::to_string(plane);
        }
        for (int diagonal = 0; diagonal < 26; ++diagonal) {
            std::vector<std::uint8_t> word;
            for (int k = 0; k < 43; ++k)
                word.push_back(header[2 * ((43 * diagonal + 44 * k) % 1118) + plane]);
            word.push_back(header[2 * (1118 + diagonal) + plane]);
            word.push_back(header[2 * (1144 + diagonal) + plane]);
            if (!SyndromesZero(word))
                return "Q diagonal " + std::to_string(diagonal) + " plane " + std::to_string(plane);
        }
    }
    return "";
}

}  // namespace qlntest
