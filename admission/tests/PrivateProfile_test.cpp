/*
 * Writes small settings files one after another and compares the number GetPrivateProfileInt reads
 * for skin in the general section.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "admission/PrivateProfile.h"
#include "testing/support/ScratchDir.h"

TEST(PrivateProfile, ReadsTheSkinLikeGetPrivateProfileInt)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("settings.ini");
    struct Case {
        const char* file;  // null: no file
        int expected;
    };
    // The rows fix that names match in any letter case, that text after the digits is ignored,
    // that -1 gives 0 and that a too large number stops at 2147483647.
    const Case cases[] = {
            {nullptr, 0},
            {"", 0},
            {"[general]\nskin=3\n", 3},
            {"[General]\r\n  Skin = 5 ; Luna\r\n", 5},
            {"; a comment\n[other]\nskin=4\n[general]\nlanguage=de\nskin=2\n", 2},
            {"[other]\nskin=4\n", 0},
            {"[general]\nskin=blue\n", 0},
            {"[general]\nskin=-1\n", 0},
            {"[general]\nskin=99999999999\n", 2147483647},
            {"skin=6\n[general]\n", 0},
    };
    for (const Case& c : cases) {
        std::remove(path.c_str());
        if (c.file != nullptr)
            std::ofstream(path) << c.file;
        EXPECT_EQ(GetPrivateProfileInt("general", "skin", 0, path), c.expected) << (c.file ? c.file : "(no file)");
    }
    // The last row left a [general] section without keys, so the given default 7 must come back.
    EXPECT_EQ(GetPrivateProfileInt("general", "missing", 7, path), 7);
}
