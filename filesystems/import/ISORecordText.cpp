/*
 * Turns raw bytes of ISO 9660 descriptors and directory records into strings and UTC seconds.
 * Decoding a file identifier keeps separators and control characters, so MakeSafeDiscName has to
 * follow before the name is used. Both date forms end in UtcTime, which checks the fields and
 * applies the zone offset. Widths and lengths are taken as given, so the caller must make sure
 * that many bytes are readable.
 */
#include "filesystems/import/ISORecordText.h"

#include <string>

#include "formats/iso9660/ISOLayout.h"
#include "foundation/KTime.h"

namespace FileSys::ISOLib {

namespace {

constexpr int kMinOffset = -48;  // ECMA-119 9.1.5: -48 (west) to +52 (east)
constexpr int kMaxOffset = 52;
constexpr int kSecondsPerOffsetUnit = 15 * 60;

// A field out of range costs the whole date, while an offset out of range merely counts as 0.
std::optional<std::int64_t> UtcTime(int year, int month, int day, int hour, int minute, int second, int offset)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
        minute < 0 || second < 0)
        return std::nullopt;
    const std::int64_t local = KTime(year, month, day, hour, minute, second, 0, true).GetTime();
    // The fields are the writer's local time at the recorded offset.
    if (offset < kMinOffset || offset > kMaxOffset)
        offset = 0;
    // Clocks east of Greenwich are ahead, so their offset is subtracted: 12:00 at offset 4 (one
    // hour) is 11:00 UTC.
    return local - std::int64_t{offset} * kSecondsPerOffsetUnit;
}

// A blank or other non-digit gives -1, which the callers' range checks then refuse like any bad
// field.
int Digits(const std::uint8_t* at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (at[i] < '0' || at[i] > '9')
            return -1;
        value = value * 10 + (at[i] - '0');
    }
    return value;
}

// Big-endian UCS-2 (Joliet) as UTF-16 units. A surrogate without its partner
// becomes U+FFFD: the units U+DC80..U+DCFF would otherwise stand for raw
// bytes of a local name, so that two different disc names could become one
// local name, or bytes of any character (a right-to-left override) could be
// put together.
std::u16string DecodeUcs2(const std::uint8_t* bytes, std::size_t units, char16_t zero)
{
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        text[i] = unit != 0 ? unit : zero;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        // Stepping over the low half matters: examined by itself on the next round, it would be
        // taken for a lone surrogate and replaced.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;  // a pair
        else if (high || low)
            text[i] = u'\uFFFD';
    }
    return text;
}

// ECMA-119 7.5.1: the version is ';' and one to five digits.
bool IsVersionSuffix(const KString& name, int separator)
{
    // For "FILE.TXT;1" the separator is 8 and the length 10, which leaves one digit.
    const int digits = name.GetLength() - separator - 1;
    if (digits < 1 || digits > 5)
        return false;
    for (int i = separator + 1; i < name.GetLength(); ++i)
        if (name.UnitAt(i) < u'0' || name.UnitAt(i) > u'9')
            return false;
    return true;
}

}  // namespace

KString DecodeDescriptorText(const std::uint8_t* bytes, std::size_t width, bool ucs2)
{
    KString text;
    if (ucs2) {
        text = KString(std::u16string_view(DecodeUcs2(bytes, width / 2, u' ')));
    } else {
        // Starting from blanks turns zero padding into blanks, which Trim then removes at the
        // ends.
        std::string chars(width, ' ');
        for (std::size_t i = 0; i < width; ++i)
            if (bytes[i] != 0)
                chars[i] = static_cast<char>(bytes[i]);
        text = KString(chars.data(), static_cast<int>(chars.size()));
    }
    text.Trim();
    return text;
}

KString DecodeFileIdentifier(const std::uint8_t* id, std::size_t length, bool joliet)
{
    KString name;
    if (joliet)
        name = KString(std::u16string_view(DecodeUcs2(id, length / 2, u'\0')));
    else
        name = KString(reinterpret_cast<const char*>(id), static_cast<int>(length));
    // Just the last ';' can begin a version, so "A;1;2" becomes "A;1".
    const int version = name.ReverseFind(u';');
    if (version >= 0 && IsVersionSuffix(name, version))
        name.Truncate(version);
    return name;
}

// A false answer leaves the name as it came, since a name it rejects has nothing to replace; the
// caller must then find another. Different names can become equal, as "a/b" and "a\b" both give
// "a_b".
bool MakeSafeDiscName(KString& name)
{
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t unit = name.UnitAt(i);
        if (unit < 0x20 || unit == 0x7F || unit == u'/' || unit == u'\\')
            name.SetUnitAt(i, u'_');
    }
    return !(name.IsEmpty() || name == u"." || name == u"..");
}

std::optional<std::int64_t> RecordingTimeOf(const std::uint8_t* date)
{
    using namespace DrvLib::ISOLayout;
    // The offset byte is signed: 0xEC is -20, five hours west. A date of all zero bytes yields
    // nothing because month 0 is refused.
    return UtcTime(1900 + date[kDateYear], date[kDateMonth], date[kDateDay], date[kDateHour], date[kDateMinute],
                   date[kDateSecond], static_cast<std::int8_t>(date[kDateOffset]));
}

std::optional<std::int64_t> LongDateTimeOf(const std::uint8_t* date)
{
    using namespace DrvLib::ISOLayout;
    const int year = Digits(date + kLongDateYear, 4);
    if (year <= 0)
        return std::nullopt;  // year 0000: not specified
    // The hundredths are not read, so times are whole seconds. The offset is a binary byte here
    // too, unlike the ASCII digits before it.
    return UtcTime(year, Digits(date + kLongDateMonth, 2), Digits(date + kLongDateDay, 2),
                   Digits(date + kLongDateHour, 2), Digits(date + kLongDateMinute, 2),
                   Digits(date + kLongDateSecond, 2), static_cast<std::int8_t>(date[kLongDateOffset]));
}

}  // namespace FileSys::ISOLib
