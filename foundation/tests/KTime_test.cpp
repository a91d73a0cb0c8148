#include "foundation/KTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Years since 1900, month, day, hour, minute, second: whether they name a
// real time, and the fields brought into range.
TEST(KTime, CalendarFieldsTable)
{
    struct Case {
        std::uint8_t fields[6];
        bool valid;
        std::uint8_t clamped[6];
    };
    const Case cases[] = {{{121, 4, 30, 23, 59, 59}, true, {121, 4, 30, 23, 59, 59}},
                          {{121, 4, 31, 0, 0, 0}, false, {121, 4, 30, 0, 0, 0}},
                          {{120, 2, 29, 0, 0, 0}, true, {120, 2, 29, 0, 0, 0}},  // 2020 is a leap year
                          {{100, 2, 29, 0, 0, 0}, true, {100, 2, 29, 0, 0, 0}},  // so is 2000
                          {{0, 2, 29, 0, 0, 0}, false, {0, 2, 28, 0, 0, 0}},     // 1900 is not
                          {{121, 13, 0, 24, 60, 61}, false, {121, 12, 1, 23, 59, 59}},
                          {{121, 0, 15, 12, 0, 0}, false, {121, 1, 15, 12, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.fields, c.fields + 6)));
        EXPECT_EQ(AreCalendarFieldsValid(c.fields), c.valid);
        std::uint8_t fields[6];
        std::copy(c.fields, c.fields + 6, fields);
        EXPECT_EQ(ClampCalendarFields(fields), !c.valid);
        EXPECT_TRUE(std::equal(fields, fields + 6, c.clamped));
    }
}

TEST(KTime, UtcFields)
{
    // calendar.timegm((2000, 1, 1, 0, 0, 0)) and friends.
    EXPECT_EQ(946684800, KTime(2000, 1, 1, 0, 0, 0, 0, true).GetTime());
    EXPECT_EQ(0, KTime(1970, 1, 1, 0, 0, 0, -1, true).GetTime());
    EXPECT_EQ(2222121600, KTime(2040, 6, 1, 0, 0, 0, 0, true).GetTime());  // beyond 2038
    struct tm fields = {};
    fields.tm_year = 124;
    fields.tm_mon = 0;
    fields.tm_mday = 46;  // normalised to Feb 15
    fields.tm_hour = 12;
    EXPECT_EQ(1707998400, MakeTimeUtc(&fields));
    EXPECT_EQ(1, fields.tm_mon);
    EXPECT_EQ(15, fields.tm_mday);
}

TEST(KTime, UtcDoesNotDependOnTheZoneOrTheSeason)
{
    // A summer date taken as UTC is timegm's answer in any zone, whatever the
    // daylight-saving flag and whatever the season of "now".
    for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC"}) {
        ScopedTimeZone tz(zone);
        for (int dst : {-1, 0, 1}) {
            EXPECT_EQ(1719835200, KTime(2024, 7, 1, 12, 0, 0, dst, true).GetTime()) << zone << " " << dst;
            EXPECT_EQ(1705320000, KTime(2024, 1, 15, 12, 0, 0, dst, true).GetTime()) << zone << " " << dst;
        }
    }
}

TEST(KTime, LocalFields)
{
    ScopedTimeZone tz("Europe/Berlin");
    EXPECT_EQ(1719835200, KTime(2024, 7, 1, 14, 0, 0, -1, false).GetTime());   // CEST, UTC+2
    EXPECT_EQ(1705320000, KTime(2024, 1, 15, 13, 0, 0, -1, false).GetTime());  // CET, UTC+1
    const std::uint8_t record[6] = {124, 7, 1, 14, 0, 0};                      // ECMA-119 9.1.5 form
    EXPECT_EQ(1719835200, MakeKTime(record).GetTime());
}

TEST(KTime, Format)
{
    ScopedTimeZone tz("Europe/Berlin");
    KTime t(1719835200);
    EXPECT_EQ(u"14:00:00 ", t.Format("%H:%M:%S ").View());
    EXPECT_EQ(u"2024-07-01", t.Format("%Y-%m-%d").View());
    // A result that does not fit in 255 bytes gives no text.
#define YEARS "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"
    EXPECT_FALSE(t.Format(YEARS YEARS YEARS YEARS YEARS YEARS YEARS).HasText());
#undef YEARS
    EXPECT_GT(KTime::Now().GetTime(), 1700000000);
}

}  // namespace
