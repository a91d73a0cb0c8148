/*
 * Converts floats, decimal text and byte counts to integers. Both text functions end in ParseInt,
 * which reads a long and clamps it to int.
 */
#include "foundation/NumberHelpers.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

std::int16_t RoundToShort(float x)
{
    double v = x;
    // NaN would pass both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    double whole = std::trunc(v);
    // For -2.5, whole is -2 and the difference 0.5, so the result is -3.
    if (std::fabs(v - whole) >= 0.5)
        whole += v > 0 ? 1.0 : -1.0;
    if (whole >= INT16_MAX)
        return INT16_MAX;
    if (whole <= INT16_MIN)
        return INT16_MIN;
    return static_cast<std::int16_t>(whole);
}

namespace {

int ParseInt(const char* text)
{
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

int AtoiN(const char* text, int n)
{
    if (text == nullptr || n <= 0)
        return 0;
    // The copy supplies the terminator strtol needs: "1234" with n = 2 gives 12.
    return ParseInt(std::string(text, strnlen(text, static_cast<std::size_t>(n))).c_str());
}

int KStringToInt(const KString& text) { return ParseInt(text.ToAnsi().c_str()); }

std::uint32_t SizeToBlocks(std::uint64_t bytes, std::uint32_t zeroValue, std::uint32_t blockSize)
{
    if (bytes == 0)
        return zeroValue;
    // blockSize must not be 0. 2049 bytes in blocks of 2048 give (2049 + 2047) / 2048 = 2.
    return static_cast<std::uint32_t>((bytes + blockSize - 1) / blockSize);
}
