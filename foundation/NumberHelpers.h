// Number conversions shared by the library.
#pragma once

#include <cstdint>

#include "foundation/KString.h"

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3), clamped to the 16-bit
// range; NaN gives 0.
std::int16_t RoundToShort(float x);

// atoi of the first n bytes of text (leading white space, a sign, digits);
// results beyond the int range are clamped. Null text or n <= 0 gives 0.
int AtoiN(const char* text, int n);

// atoi of the text's local form.
int KStringToInt(const KString& text);

// The whole blocks of blockSize that bytes take (rounded up, cut to 32 bits);
// zeroValue when bytes is 0.
std::uint32_t SizeToBlocks(std::uint64_t bytes, std::uint32_t zeroValue, std::uint32_t blockSize);
