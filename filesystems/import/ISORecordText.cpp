#include "filesystems/import/ISORecordText.h"

#include <string>

#include "foundation/KTime.h"

namespace FileSys::ISOLib {

namespace {

constexpr int kMinOffset = -48;  // ECMA-119 9.1.5: -48 (west) to +52 (east)
constexpr int kMaxOffset = 52;
constexpr int kSecondsPerOffsetUnit = 15 * 60;

std::optional<std::int64_t> UtcTime(int year, int month, int day, int hour, int minute, int second, int offset)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
        minute < 0 || second < 0)
        return std::nullopt;
    const std::int64_t local = KTime(year, month, day, hour, minute, second, 0, true).GetTime();
    // The fields are the writer's local time at the recorded offset.
    if (offset < kMinOffset || offset > kMaxOffset)
        offset = 0;
    return local - std::int64_t{offset} * kSecondsPerOffsetUnit;
}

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

}  // namespace

KString DecodeDescriptorText(const std::uint8_t* bytes, std::size_t width, bool ucs2)
{
    KString text;
    if (ucs2) {
        std::u16string units(width / 2, u' ');
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            if (unit != 0)
                units[i] = unit;
        }
        text = KString(std::u16string_view(units));
    } else {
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
    if (joliet) {
        std::u16string units(length / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(id[2 * i] << 8 | id[2 * i + 1]);
        name = KString(std::u16string_view(units));
    } else {
        name = KString(reinterpret_cast<const char*>(id), static_cast<int>(length));
    }
    const int version = name.ReverseFind(u';');
    if (version >= 0)
        name.Truncate(version);
    return name;
}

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
    return UtcTime(1900 + date[0], date[1], date[2], date[3], date[4], date[5], static_cast<std::int8_t>(date[6]));
}

std::optional<std::int64_t> LongDateTimeOf(const std::uint8_t* date)
{
    const int year = Digits(date, 4);
    if (year <= 0)
        return std::nullopt;  // year 0000: not specified
    return UtcTime(year, Digits(date + 4, 2), Digits(date + 6, 2), Digits(date + 8, 2), Digits(date + 10, 2),
                   Digits(date + 12, 2), static_cast<std::int8_t>(date[16]));
}

}  // namespace FileSys::ISOLib
