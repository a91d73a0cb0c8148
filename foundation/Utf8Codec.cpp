/*
 * Converts between UTF-8 and UTF-16 and replaces or escapes what is ill-formed. With escapeBytes,
 * a byte that is not valid UTF-8 becomes one unit in U+DC80..U+DCFF, and Utf16ToUtf8 turns that
 * unit back into the same byte, so such local names survive the round trip. The two converters
 * write without a bound check: dest must be large enough beforehand, which Utf8Length can compute
 * for one direction and the byte count covers for the other.
 */
#include "foundation/Utf8Codec.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

bool IsWellFormedUtf16(std::u16string_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A valid pair is stepped over as a whole; a surrogate met on its own, escape units
        // included, makes the text ill-formed.
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]))
            ++i;
        else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i]))
            return false;
    }
    return true;
}

// Must choose the same cases as Utf16ToUtf8, or a buffer sized with it would not match what is
// written.
std::size_t Utf8Length(const char16_t* units, std::size_t count, bool escapeBytes)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char16_t u = units[i];
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            // The pair test comes before the escape test, because a low surrogate that completes a
            // pair can also lie in the escape range.
            bytes += 4;
            ++i;
        } else if (escapeBytes && IsEscapedByte(u))
            bytes += 1;
        else
            bytes += 3;  // BMP character or U+FFFD for a lone surrogate
    }
    return bytes;
}

std::size_t Utf16ToUtf8(char* dest, const char16_t* units, std::size_t count, bool escapeBytes)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(dest);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t cp = units[i];
        if (IsHighSurrogate(units[i]) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (escapeBytes && IsEscapedByte(units[i])) {
                // U+DCE9 goes out as the single byte E9.
                out[n++] = static_cast<unsigned char>(cp - 0xDC00);
                continue;
            }
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out[n++] = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            out[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
            out[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            out[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    return n;
}

// Strict RFC 3629 decoding (Unicode 3.9, table 3-7). An ill-formed sequence is
// replaced per maximal subpart: one U+FFFD, or one escape unit per byte.
std::size_t Utf8ToUtf16(char16_t* dest, const char* bytes, std::size_t byteCount, bool escapeBytes)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < byteCount) {
        unsigned char b0 = in[i];
        if (b0 < 0x80) {
            dest[n++] = b0;
            ++i;
            continue;
        }
        int need = 0;                        // continuation bytes
        // Only the second byte's range varies. Raising lo after E0 and F0 refuses overlong forms:
        // E0 9F BF would spell U+07FF, which fits in two bytes.
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        char32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;  // no encoded surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;  // nothing above U+10FFFF
        }
        std::size_t used = 1;
        // A byte that cannot start a sequence (80..C1, F5..FF) leaves need at 0 and is handled as
        // ill-formed by itself.
        bool complete = need > 0;
        for (int k = 0; k < need; ++k) {
            if (i + used >= byteCount) {
                complete = false;
                break;
            }
            unsigned char b = in[i + used];
            unsigned char low = (k == 0) ? lo : 0x80;
            unsigned char high = (k == 0) ? hi : 0xBF;
            // The byte that does not fit is not counted in used, so decoding resumes at it. E2 82
            // 41 gives one U+FFFD, or DCE2 DC82 when escaping, and then 'A'.
            if (b < low || b > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            ++used;
        }
        if (complete) {
            if (cp >= 0x10000) {
                // U+1F600 leaves 0xF600: the upper 10 bits 0x3D give D83D, the lower 0x200 give
                // DE00.
                cp -= 0x10000;
                dest[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
                dest[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                dest[n++] = static_cast<char16_t>(cp);
            }
        } else if (escapeBytes) {
            // ASCII was handled earlier and is not accepted as a continuation, so these bytes are
            // 0x80 or more and each unit stays in the escape range.
            for (std::size_t k = 0; k < used; ++k)
                dest[n++] = static_cast<char16_t>(0xDC00 + in[i + k]);
        } else {
            dest[n++] = kReplacement;
        }
        i += used;
    }
    return n;
}

std::u16string DecodeLocal(const char* bytes, std::size_t count)
{
    // One unit per byte is enough: no sequence yields more units than it has bytes, and four bytes
    // yield two. The resize then cuts the string to the units written.
    std::u16string units(count, u'\0');
    units.resize(Utf8ToUtf16(units.data(), bytes, count, true));
    return units;
}
