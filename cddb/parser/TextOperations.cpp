/*
 * Breaks an answer into lines and trims, decodes and splits the values in them. The functions work
 * on UTF-16 units and keep no state between calls. A number that cannot be read is reported by the
 * return value, which leaves it to the caller whether to throw.
 */
#include "cddb/parser/TextOperations.h"

#include <cstring>
#include <limits>
#include <string_view>

// Appends to lines without clearing it first.
void SplitLines(const KString& text, std::vector<KString>* lines)
{
    const std::u16string_view view = text.View();
    std::size_t pos = 0;
    while (pos < view.size()) {
        const std::size_t end = view.find_first_of(u"\r\n", pos);
        if (end == std::u16string_view::npos) {
            lines->emplace_back(view.substr(pos));
            return;
        }
        lines->emplace_back(view.substr(pos, end - pos));
        pos = end + 1;
        // In a, CR LF CR LF, b these loops drop the first LF and the second CR; the LF left over
        // then ends an empty line before b.
        while (pos < view.size() && view[pos] == u'\n')
            ++pos;
        while (pos < view.size() && view[pos] == u'\r')
            ++pos;
    }
}

KString TrimBlanks(const KString& text)
{
    KString trimmed(text);
    // Each character gets one pass in this order, so a TAB followed by a blank at the start loses
    // only the TAB.
    trimmed.TrimLeft(u' ');
    trimmed.TrimLeft(u'\t');
    trimmed.TrimRight(u' ');
    trimmed.TrimRight(u'\t');
    return trimmed;
}

int DecodeEscapes(KString& text)
{
    const std::u16string_view view = text.View();
    std::u16string decoded;
    decoded.reserve(view.size());
    int found = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        const char16_t c = view[i];
        const char16_t next = i + 1 < view.size() ? view[i + 1] : u'\0';
        // Both characters are consumed together, so the second backslash of a pair cannot start
        // another escape. An unknown escape and a lone backslash at the end stay as they are.
        if (c == u'\\' && (next == u'\\' || next == u'n' || next == u't')) {
            decoded += next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\\';
            ++found;
            ++i;
        } else {
            decoded += c;
        }
    }
    // The result is built apart because view still looks into text during the loop; without an
    // escape text is not touched.
    if (found > 0)
        text = KString(std::u16string_view(decoded));
    return found;
}

bool SplitArtistTitle(const KString& text, KString* title, KString* artist)
{
    // Later separators stay in the title: "A / B / C" gives artist "A" and title "B / C".
    const int separator = text.Find(u" / ");
    if (separator < 0) {
        *title = text;
        *artist = KString("");
        return false;
    }
    *artist = text.Left(separator);
    *title = text.Mid(separator + 3);
    return true;
}

void AppendWithBlank(KString& target, const KString& value)
{
    if (target.IsEmpty()) {
        target = value;
        return;
    }
    target += ' ';
    target += value;
}

bool ReadDecimal(const KString& text, std::int32_t* value)
{
    const std::u16string_view view = text.View();
    std::size_t i = 0;
    while (i < view.size() && (view[i] == u' ' || (view[i] >= u'\t' && view[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < view.size() && (view[i] == u'+' || view[i] == u'-'))
        negative = view[i++] == u'-';
    const std::size_t first = i;
    std::int64_t magnitude = 0;
    // This is 2147483648, the magnitude of the smallest int32: accepted after a minus sign,
    // refused without one below. Comparing after each digit also keeps the 64-bit sum from
    // overflowing.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < view.size() && view[i] >= u'0' && view[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (view[i] - u'0');
        if (magnitude > kLimit)
            return false;
    }
    if (i == first || (!negative && magnitude == kLimit))
        return false;
    *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool StartsWith(const KString& text, const char* prefix)
{
    const std::u16string_view view = text.View();
    const std::size_t n = std::strlen(prefix);
    if (view.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps a prefix byte above 127 from turning negative where char is signed.
        if (view[i] != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}
