/*
 * Reads the clock for new node times, packs a time into the 14-byte date record and checks the
 * calendar fields of such a record.
 */
#include "filesystems/tree/FSTimes.h"

#include <cstring>
#include <ctime>

#include "foundation/KTime.h"

FSTimes FSTimes::Now()
{
    std::int64_t now = KTime::Now().GetTime();
    return FSTimes(now, now, now);
}

void MakeDateRecord(std::int64_t time, std::uint8_t record[kDateRecordSize])
{
    std::memset(record, 0, kDateRecordSize);
    std::time_t t = static_cast<std::time_t>(time);
    struct tm local = {};
    // The cast back catches a time that a narrower time_t cannot hold. tm_year counts from 1900
    // and has to fit one byte, so 255, the year 2155, is the last one.
    if (static_cast<std::int64_t>(t) != time || localtime_r(&t, &local) == nullptr || local.tm_year < 0 ||
        local.tm_year > 255) {
        static const std::uint8_t kFiller[6] = {148, 0, 0, 255, 255, 255};
        std::memcpy(record, kFiller, sizeof kFiller);
        return;
    }
    record[0] = static_cast<std::uint8_t>(local.tm_year);
    record[1] = static_cast<std::uint8_t>(local.tm_mon + 1);
    record[2] = static_cast<std::uint8_t>(local.tm_mday);
    record[3] = static_cast<std::uint8_t>(local.tm_hour);
    record[4] = static_cast<std::uint8_t>(local.tm_min);
    record[5] = static_cast<std::uint8_t>(local.tm_sec);
}

bool IsValidDateRecord(const std::uint8_t record[kDateRecordSize])
{
    // The filler fails here by its month 0.
    return record[1] >= 1 && record[1] <= 12 && record[2] >= 1 && record[2] <= 31 && record[3] < 24 && record[4] < 60 &&
           record[5] < 60;
}
