/*
 * Turns a time into the seven-byte recording date, and such a date record into the digit date of
 * volume descriptors. Both functions fill the output with its "not specified" form first and write
 * real fields once the input has passed its checks, so an early return leaves a complete field.
 */
#include "filesystems/iso9660/ISODates.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "filesystems/tree/FSTimes.h"

namespace FileSys::ISOLib {

using namespace DrvLib::ISOLayout;

void WriteRecordingDate(std::uint8_t out[kRecordingDateSize], std::int64_t time, const DateBase& base)
{
    std::memset(out, 0, kRecordingDateSize);
    const time_t t = static_cast<time_t>(time);
    struct tm fields {};
    if ((base.local ? localtime_r(&t, &fields) : gmtime_r(&t, &fields)) == nullptr)
        return;
    // tm_year counts from 1900 and is recorded in one byte: 124 stands for 2024, and 256 (the year
    // 2156) would wrap to 1900.
    if (fields.tm_year < 0 || fields.tm_year > 255)
        return;
    out[kDateYear] = static_cast<std::uint8_t>(fields.tm_year);
    out[kDateMonth] = static_cast<std::uint8_t>(fields.tm_mon + 1);
    out[kDateDay] = static_cast<std::uint8_t>(fields.tm_mday);
    out[kDateHour] = static_cast<std::uint8_t>(fields.tm_hour);
    out[kDateMinute] = static_cast<std::uint8_t>(fields.tm_min);
    // A leap second (60) is not a recordable second.
    out[kDateSecond] = static_cast<std::uint8_t>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    out[kDateOffset] = base.offset;
}

void WriteVolumeDate(std::uint8_t out[kVolumeDateSize], const std::uint8_t* dateRecord)
{
    std::memset(out, '0', kLongDateOffset);
    out[kLongDateOffset] = 0;
    if (dateRecord == nullptr || !IsValidDateRecord(dateRecord))
        return;
    struct tm fields {};
    fields.tm_year = dateRecord[0];
    fields.tm_mon = dateRecord[1] - 1;
    fields.tm_mday = dateRecord[2];
    fields.tm_hour = dateRecord[3];
    fields.tm_min = dateRecord[4];
    fields.tm_sec = dateRecord[5];
    // With -1 mktime works out itself whether daylight saving applied on that date, which decides
    // the offset found below.
    fields.tm_isdst = -1;
    struct tm normalised = fields;
    const time_t t = mktime(&normalised);
    long gmtOffset = 0;
    struct tm local {};
    if (t != time_t(-1) && localtime_r(&t, &local) != nullptr)
        gmtOffset = local.tm_gmtoff;
    // Sixteen digits for valid fields (year, month, day, hour, minute,
    // second, hundredths 00); room for what the compiler cannot rule out.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04u%02u%02u%02u%02u%02u00", 1900u + dateRecord[0], unsigned(dateRecord[1]),
                  unsigned(dateRecord[2]), unsigned(dateRecord[3]), unsigned(dateRecord[4]), unsigned(dateRecord[5]));
    std::memcpy(out, digits, kLongDateOffset);
    // ECMA-119 8.4.26.1: offset from GMT in 15-minute intervals, -48 to +52.
    long quarters = gmtOffset / 900;
    // The offset comes from the system's time zone, not from the record: 7200 s gives 8, and
    // -18000 s gives -20, stored as 0xEC. A value out of range is recorded as 0 while the digits
    // stay.
    if (quarters < -48 || quarters > 52)
        quarters = 0;
    out[kLongDateOffset] = static_cast<std::uint8_t>(static_cast<std::int8_t>(quarters));
}

}  // namespace FileSys::ISOLib
