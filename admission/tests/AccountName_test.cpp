/*
 * Checks IsValidAccountName against a fixed table of names, each paired with whether it must be
 * accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "admission/AccountName.h"

TEST(AccountName, AcceptsPortableNamesOnly)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // The rows of 32 and 33 characters hold the length limit from both sides. The last row states
    // its length, 3, because a plain literal would end at the zero byte and test only "a".
    const Case cases[] = {
            {"Burner", true},
            {"alice", true},
            {"_apt", true},
            {"systemd-timesync", true},
            {"a.b", true},
            {"host$", true},
            {"r2d2", true},
            {std::string(32, 'x'), true},
            {"", false},
            {std::string(33, 'x'), false},
            {"-rf", false},
            {"--help", false},
            {".", false},
            {"..", false},
            {"1001", false},
            {"a b", false},
            {"a:b", false},
            {"a,b", false},
            {"a/b", false},
            {"a\nb", false},
            {"$(id)", false},
            {"a;b", false},
            {"$", false},
            {"a$$", false},
            {"caf\xc3\xa9", false},
            {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidAccountName(c.name), c.valid) << c.name;
}
