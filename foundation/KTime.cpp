/*
 * Converts calendar fields to seconds since 1970, prints times as local text, and checks or
 * repairs six-byte dates. Checking and repairing share ClampInto, so fields are valid exactly when
 * clamping leaves them unchanged. MakeKTime does not clamp: mktime carries excess fields over,
 * turning 30 February into a day in March.
 */
#include "foundation/KTime.h"

#include <algorithm>
#include <locale.h>
#include <time.h>

KTime::KTime(int year, int month, int day, int hour, int minute, int second, int dst, bool utc)
{
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = dst;
    time_ = utc ? MakeTimeUtc(&fields) : static_cast<std::int64_t>(mktime(&fields));
}

KTime KTime::Now() { return KTime(static_cast<std::int64_t>(time(nullptr))); }

KString KTime::Format(const char* format) const
{
    // Created on the first call and kept for the process, so month and day names do not follow the
    // host's locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    time_t t = static_cast<time_t>(time_);
    struct tm local;
    if (format == nullptr || cLocale == static_cast<locale_t>(0) || localtime_r(&t, &local) == nullptr)
        return KString();
    char buffer[256];
    std::size_t n = strftime_l(buffer, sizeof buffer, format, &local, cLocale);
    // strftime_l gives 0 both for an empty result and for one that does not fit the buffer; the
    // buffer's contents are then unusable.
    if (n == 0)
        return KString();
    return KString(buffer, static_cast<int>(n));
}

namespace {

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The calendar fields in their ranges; the day's range depends on the month.
std::uint8_t Clamped(std::uint8_t value, int low, int high)
{
    return static_cast<std::uint8_t>(value < low ? low : value > high ? high : value);
}

void ClampInto(const std::uint8_t in[6], std::uint8_t out[6])
{
    out[0] = in[0];
    out[1] = Clamped(in[1], 1, 12);
    // Needs the clamped month in out[1]: a raw month of 0 or 13 would index outside kDays. Year
    // byte 100, month 2, day 31 gives 29, as 2000 is a leap year.
    out[2] = Clamped(in[2], 1, DaysInMonth(1900 + in[0], out[1]));
    out[3] = Clamped(in[3], 0, 23);
    out[4] = Clamped(in[4], 0, 59);
    out[5] = Clamped(in[5], 0, 59);
}

}  // namespace

bool AreCalendarFieldsValid(const std::uint8_t fields[6])
{
    std::uint8_t clamped[6];
    ClampInto(fields, clamped);
    return std::equal(clamped, clamped + 6, fields);
}

bool ClampCalendarFields(std::uint8_t fields[6])
{
    std::uint8_t clamped[6];
    ClampInto(fields, clamped);
    const bool changed = !std::equal(clamped, clamped + 6, fields);
    std::copy(clamped, clamped + 6, fields);
    return changed;
}

KTime MakeKTime(const std::uint8_t fields[6])
{
    return KTime(1900 + fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], -1, false);
}

std::int64_t MakeTimeUtc(struct tm* fields) { return static_cast<std::int64_t>(timegm(fields)); }
