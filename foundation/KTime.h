// KTime: a point in time as seconds since 1970-01-01 00:00 UTC (64-bit).
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/KString.h"

class KTime {
public:
    KTime() = default;
    explicit KTime(std::int64_t seconds) : time_(seconds) {}
    // Calendar fields, month 1-12. With utc the fields are UTC, otherwise local
    // time with dst 1 (summer time), 0 (standard time) or -1 (let the time zone
    // decide). Fields that do not convert give -1.
    KTime(int year, int month, int day, int hour, int minute, int second, int dst, bool utc);

    static KTime Now();

    std::int64_t GetTime() const { return time_; }

    // The time as local time through strftime (at most 255 bytes); no text
    // when the result is empty. The format is always a literal.
    KString Format(const char* format) const __attribute__((format(strftime, 2, 0)));

private:
    std::int64_t time_ = 0;
};

// Six bytes: years since 1900, month 1-12, day, hour, minute, second, taken as
// local time with the summer-time state left to the time zone (the date form
// of ISO 9660 directory records, ECMA-119 9.1.5).
KTime MakeKTime(const std::uint8_t fields[6]);

// Whether six such fields name a real time: month 1-12, a day of that month
// (leap years counted), hour 0-23, minute and second 0-59.
bool AreCalendarFieldsValid(const std::uint8_t fields[6]);
// Brings each field into its range (a month past 12 becomes 12, a day past the
// month's end its last day, ...): true when a field was changed.
bool ClampCalendarFields(std::uint8_t fields[6]);

// The seconds for calendar fields taken as UTC (timegm); normalises fields.
std::int64_t MakeTimeUtc(struct tm* fields);
