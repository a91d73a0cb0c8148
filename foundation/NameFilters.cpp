/*
 * Makes names fit a character set by replacing units one for one, and writes text into fixed-width
 * byte fields. The Make functions each copy the text and run ReplaceInvalidChars with a test for
 * the target format, some after a first pass for ASCII or case. The caller's text changes only
 * when ReplaceInvalidChars is called directly.
 */
#include "foundation/NameFilters.h"

#include <string_view>

#include "foundation/Utf8Codec.h"

namespace {

constexpr std::u16string_view kFileNameSet = u"\\/:*?\"<>|";
constexpr std::u16string_view kJolietSet = u"*/:;?\\";

bool IsAllowedBy(char16_t unit, std::u16string_view forbidden)
{
    return unit >= 0x20 && !IsEscapedByte(unit) && forbidden.find(unit) == std::u16string_view::npos;
}

bool IsAscii(char16_t unit) { return unit <= 127; }

bool IsUpperISOChar(char16_t unit)
{
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || unit == u'_' || unit == u'.';
}

bool IsMixedCaseISOChar(char16_t unit) { return IsUpperISOChar(unit) || (unit >= u'a' && unit <= u'z'); }

}  // namespace

bool IsValidNameChar(char16_t unit) { return IsAllowedBy(unit, kFileNameSet); }

bool IsValidJolietChar(char16_t unit) { return IsAllowedBy(unit, kJolietSet); }

KString& ReplaceInvalidChars(KString& text, bool (*test)(char16_t))
{
    // One unit replaces one unit, so the length and the index stay valid during the loop.
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!test(text.UnitAt(i)))
            text.SetUnitAt(i, u'_');
    }
    return text;
}

KString ReplaceEscapedBytes(const KString& text)
{
    KString out(text);
    // The test says what to keep, so it is the negation of IsEscapedByte.
    return ReplaceInvalidChars(out, [](char16_t unit) { return !IsEscapedByte(unit); });
}

KString ReplaceNonAscii(const KString& text)
{
    KString out(text);
    // The test sees single units, so a character stored as a surrogate pair becomes two '_'.
    return ReplaceInvalidChars(out, IsAscii);
}

KString MakeValidFileName(const KString& text, bool keepNonAscii)
{
    KString out = keepNonAscii ? text : ReplaceNonAscii(text);
    return ReplaceInvalidChars(out, IsValidNameChar);
}

KString MakeValidJolietName(const KString& text)
{
    KString out(text);
    return ReplaceInvalidChars(out, IsValidJolietChar);
}

KString MakeValidJolietAsciiName(const KString& text)
{
    KString out = ReplaceNonAscii(text);
    return ReplaceInvalidChars(out, IsValidJolietChar);
}

KString MakeISOName(const KString& text, bool keepCase)
{
    KString out(text);
    // Case must change before the filter: IsUpperISOChar refuses a-z, so "readme.txt" would
    // otherwise end as "______.___" instead of "README.TXT".
    if (!keepCase)
        out.MakeUpper();
    return ReplaceInvalidChars(out, keepCase ? IsMixedCaseISOChar : IsUpperISOChar);
}

unsigned WriteUtf16BEField(const KString& text, std::uint8_t* field, unsigned fieldBytes)
{
    unsigned units = static_cast<unsigned>(text.GetLength());
    // An odd field size rounds down: 5 bytes hold 2 units and the fifth byte is not written.
    if (units > fieldBytes / 2)
        units = fieldBytes / 2;
    // Leave out a high surrogate whose low half does not fit.
    if (units > 0 && units < static_cast<unsigned>(text.GetLength()) &&
        IsHighSurrogate(text.UnitAt(static_cast<int>(units) - 1)))
        --units;
    for (unsigned i = 0; i < units; ++i) {
        char16_t unit = text.UnitAt(static_cast<int>(i));
        if (IsEscapedByte(unit))
            unit = u'_';
        field[2 * i] = static_cast<std::uint8_t>(unit >> 8);
        field[2 * i + 1] = static_cast<std::uint8_t>(unit & 0xFF);
    }
    return units * 2;
}

void WritePaddedAnsiField(const KString& text, std::uint8_t* field, unsigned fieldBytes)
{
    unsigned length = static_cast<unsigned>(text.GetLength());
    for (unsigned i = 0; i < fieldBytes; ++i) {
        // Each unit takes one byte, so "AB" in a 4-byte field gives 'A', 'B' and two blanks, and a
        // longer text is cut at the field's end.
        if (i >= length) {
            field[i] = ' ';
            continue;
        }
        char16_t unit = text.UnitAt(static_cast<int>(i));
        field[i] = static_cast<std::uint8_t>(IsAscii(unit) ? unit : u'_');
    }
}

void SplitNameAndExtension(const KString& text, KString& name, KString& extension)
{
    // "a.tar.gz" gives "a.tar" and "gz"; ".profile" gives an empty name and "profile".
    int dot = text.ReverseFind(u'.');
    if (dot < 0) {
        name = text;
        extension.Empty();
        return;
    }
    // text is read again for the extension after name is set, so name must not be the same object
    // as text.
    name = text.Left(dot);
    extension = text.Mid(dot + 1);
}

KString JoinNameAndExtension(const KString& name, const KString& extension)
{
    if (extension.IsEmpty())
        return name;
    return name + u"." + extension;
}
