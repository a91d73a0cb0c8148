/*
 * Finds the printf conversions in a text, compares those of two texts, and rewrites a text for the
 * C library. Both the parser and the rewriter step over "%%" themselves and leave measuring any
 * other '%' to one shared scanner, so they agree on where a conversion ends.
 */
#include "events/texts/FormatConversions.h"

#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the conversion that starts with the '%' at text[start], or 0 when
// it is malformed. Accepts the C99 form: %[n$][flags][width][.precision][length]type.
std::size_t ConversionLength(std::string_view text, std::size_t start)
{
    std::size_t i = start + 1;
    auto more = [&] { return i < text.size(); };
    auto digits = [&] {
        while (more() && IsDigit(text[i])) {
            ++i;
        }
    };
    // Argument position ("%2$s").
    std::size_t mark = i;
    digits();
    if (i > mark && more() && text[i] == '$') {
        ++i;
    } else {
        // Digits without '$' are flags or a width, so they are read again: in "%04d" the 0 is then
        // a flag and the 4 the width.
        i = mark;
    }
    while (more() && std::strchr("-+ #0'", text[i]) != nullptr) {
        ++i;
    }
    if (more() && text[i] == '*') {
        ++i;
    } else {
        digits();
    }
    if (more() && text[i] == '.') {
        ++i;
        if (more() && text[i] == '*') {
            ++i;
        } else {
            digits();
        }
    }
    if (more() && (text[i] == 'h' || text[i] == 'l')) {
        char c = text[i++];
        if (more() && text[i] == c) {
            ++i;
        }
    } else if (more() && std::strchr("Lqjzt", text[i]) != nullptr) {
        ++i;
    }
    if (!more() || std::strchr("diouxXeEfFgGaAcsp", text[i]) == nullptr) {
        return 0;  // cut short, unknown, or %n
    }
    // Counts the '%' and the type letter: "%04d" gives 4.
    return i + 1 - start;
}

}  // namespace

bool ParseFormatConversions(std::string_view text, std::vector<std::string>* conversions)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t length = ConversionLength(text, i);
        // Conversions found before the malformed one stay in the caller's vector.
        if (length == 0) {
            return false;
        }
        conversions->emplace_back(text.substr(i, length));
        i += length - 1;
    }
    return true;
}

bool SameFormatConversions(std::string_view candidate, std::string_view reference)
{
    std::vector<std::string> wanted;
    std::vector<std::string> found;
    // Compared as written, so "%i" does not match "%d"; a malformed text on either side gives
    // false, even when both are equal.
    return ParseFormatConversions(reference, &wanted) && ParseFormatConversions(candidate, &found) && found == wanted;
}

std::string ToNarrowFormat(std::string_view text)
{
    std::vector<std::string> conversions;
    // Parsing first guarantees that no length below is 0, which would wrap in length - 1.
    if (!ParseFormatConversions(text, &conversions)) {
        return std::string(text);
    }
    std::string format;
    for (std::size_t i = 0; i < text.size(); ++i) {
        format += text[i];
        if (text[i] != '%') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            // Both percent signs are kept, since printf still has to read the result.
            format += text[++i];
            continue;
        }
        std::size_t length = ConversionLength(text, i);
        std::string conversion(text.substr(i + 1, length - 1));
        // The '%' is already copied, so "%-20hs" is seen here as "-20hs" and becomes "-20s"; a
        // doubled h, as in "hhs", is left as it is.
        if (conversion.size() >= 2 && conversion.compare(conversion.size() - 2, 2, "hs") == 0 &&
            (conversion.size() < 3 || conversion[conversion.size() - 3] != 'h')) {
            conversion.erase(conversion.size() - 2, 1);
        }
        format += conversion;
        i += length - 1;
    }
    return format;
}
