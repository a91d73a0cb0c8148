#include "foundation/KTime.h"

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
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    time_t t = static_cast<time_t>(time_);
    struct tm local;
    if (format == nullptr || cLocale == static_cast<locale_t>(0) || localtime_r(&t, &local) == nullptr)
        return KString();
    char buffer[256];
    std::size_t n = strftime_l(buffer, sizeof buffer, format, &local, cLocale);
    if (n == 0)
        return KString();
    return KString(buffer, static_cast<int>(n));
}

KTime MakeKTime(const std::uint8_t fields[6])
{
    return KTime(1900 + fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], -1, false);
}

std::int64_t MakeTimeUtc(struct tm* fields) { return static_cast<std::int64_t>(timegm(fields)); }
