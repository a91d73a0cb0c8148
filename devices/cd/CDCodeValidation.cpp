/*
 * Checks the shape of MCN and ISRC texts by length and by the character class at each position,
 * ASCII only; no check digit is computed.
 */
#include "devices/cd/CDCodeValidation.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsCapital(char16_t c) { return c >= u'A' && c <= u'Z'; }

}  // namespace

bool IsValidMCN(const KString& mcn)
{
    const int length = mcn.GetLength();
    if (length == 0)
        return true;
    if (length != 13)
        return false;
    for (int i = 0; i < length; ++i)
        if (!IsDigit(mcn.UnitAt(i)))
            return false;
    return true;
}

bool IsValidISRC(const KString& isrc)
{
    const int length = isrc.GetLength();
    if (length == 0)
        return true;
    if (length != 12)
        return false;
    for (int i = 0; i < length; ++i) {
        const char16_t c = isrc.UnitAt(i);
        // Positions 0-1 take capitals, 2-4 capitals or digits, 5-11 digits: ABC121234567 passes,
        // abC121234567 fails.
        const bool ok = i < 2 ? IsCapital(c) : i < 5 ? (IsCapital(c) || IsDigit(c)) : IsDigit(c);
        if (!ok)
            return false;
    }
    return true;
}
