// FSTimes: the three times of a file-tree node, and the 14-byte date record in
// which the library hands a time to the host and to the file-system builders.
#pragma once

#include <cstdint>

struct FSTimes {
    std::int64_t creation = 0;  // seconds since 1970-01-01 00:00 UTC
    std::int64_t modification = 0;
    std::int64_t access = 0;

    FSTimes() = default;
    FSTimes(std::int64_t creationTime, std::int64_t modificationTime, std::int64_t accessTime)
        : creation(creationTime), modification(modificationTime), access(accessTime)
    {
    }

    // All three times set to the current time.
    static FSTimes Now();

    bool operator==(const FSTimes&) const = default;
};

// Size of the date record.
constexpr int kDateRecordSize = 14;

// Fills a date record from a time converted to local time: byte 0 years since
// 1900, 1 month 1-12, 2 day 1-31, 3 hour, 4 minute, 5 second, 6-13 zero. A
// time that has no local form with a year from 1900 to 2155 gives the filler
// {148, 0, 0, 255, 255, 255} (the ISO builders turn it into "no date").
void MakeDateRecord(std::int64_t time, std::uint8_t record[kDateRecordSize]);

// True when the first six bytes of a date record hold a real calendar time
// (month 1-12, day 1-31, hour below 24, minute and second below 60).
bool IsValidDateRecord(const std::uint8_t record[kDateRecordSize]);
