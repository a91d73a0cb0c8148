/*
 * Checks the ISO 9660 level rules behind CreateISOLevelChecker from two sides: which names a level
 * accepts, and which sizes, lengths and depths it allows. Both tests walk a table, build a fresh
 * checker for each row from a level and a long-names flag, and compare its answers with the row.
 * No state passes from one row to the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "filesystems/iso9660/ISOLevelChecker.h"

using namespace FileSys::ISOLib;

namespace {

// One row: level and longNames choose the checker, lowerCase is set on it afterwards, and
// directory picks which of the two name checks must return valid.
struct NameCase {
    int level;
    bool longNames;
    bool lowerCase;
    bool directory;
    const char16_t* name;
    bool valid;
};

// Length rows sit on both sides of a limit, and the dot counts: the level 2 name ending in
// CHARACTE.RS is 28 + 1 + 2 = 31 characters and passes, while one more letter makes 32 and fails.
const NameCase kNameCases[] = {
        // Level 1: 8.3 names of d-characters.
        {1, false, false, false, u"README.TXT", true},
        {1, false, false, false, u"A.B", true},
        {1, false, false, false, u"README", false},         // no dot
        {1, false, false, false, u"LONGNAME1.TXT", false},  // base of 9
        {1, false, false, false, u"FILE.TEXT", false},      // extension of 4
        {1, false, false, false, u"MY FILE.TXT", false},    // blank
        {1, false, false, false, u"readme.txt", false},
        {1, false, true, false, u"readme.txt", true},  // lower case allowed
        {1, false, false, false, u".", false},
        {1, false, false, true, u"ABCDEFGH", true},
        {1, false, false, true, u"ABCDEFGHI", false},
        {1, false, false, true, u"A.B", false},
        // Levels 2 and 3: up to 31 characters, still d-characters only.
        {2, false, false, false, u"A_DOTTED_NAME_OF_31_CHARACTE.RS", true},
        {2, false, false, false, u"A_DOTTED_NAME_OF_32_CHARACTER.RS", false},
        {2, false, false, false, u"WITH BLANK.TXT", false},
        {2, false, false, false, u"VERSION;1.TXT", false},  // ';' would split the version off
        {2, false, false, false, u"WILD*.TXT", false},
        {2, false, false, false, u"TWO.DOTS.TXT", false},
        {2, false, false, false, u"lower.txt", false},
        {2, false, true, false, u"lower.txt", true},
        {3, false, false, false, u"SOME_NAME.DAT", true},
        {3, false, false, false, u"SOME NAME.DAT", false},
        {3, false, false, true, u"A_DIRECTORY_NAME_OF_31_CHARACTE", true},
        {3, false, false, true, u"DIR.EXT", false},
        // Romeo and long names: relaxed characters, but no ';', '/' or controls.
        {4, false, false, false, u"Mixed Case Name.txt", true},
        {4, false, false, false, u"semi;colon.txt", false},
        {4, false, false, false, u"caf\u00e9.txt", false},  // not ASCII
        {1, true, false, false, u"a fairly long name of any case with blanks.txt", true},
        {1, true, false, false, u"tab\there.txt", false},
        {1, true, false, true, u"a long directory name", true},
        {1, true, false, true, u"dotted.dir", false},
};

TEST(ISOLevelChecker, NamesFollowTheirLevel)
{
    for (const NameCase& c : kNameCases) {
        // The factory hands over a raw pointer that the caller owns, so each row's checker is
        // freed at the end of its pass.
        std::unique_ptr<IISOLevelChecker> checker(CreateISOLevelChecker(c.level, c.longNames));
        // A null checker must end the test here, since the next line dereferences it.
        ASSERT_TRUE(checker);
        checker->SetAllowLowerCase(c.lowerCase);
        const KString name(c.name);
        const bool valid = c.directory ? checker->IsValidDirectoryName(name) : checker->IsValidFileName(name);
        // EXPECT rather than ASSERT lets the remaining rows run, so the message has to identify
        // the failing one.
        EXPECT_EQ(valid, c.valid) << "level " << c.level << (c.longNames ? " long" : "") << ": " << name.GetUtf8();
    }
}

TEST(ISOLevelChecker, SizesDepthsAndLimits)
{
    // The ull suffix matters: 5 * 2^30 = 5368709120 does not fit in a 32-bit int.
    const std::uint64_t fiveGB = 5ull << 30;
    struct {
        int level;
        bool longNames;
        bool bigFileValid;
        int fileTotal;
        // Long names replace the level's length limits (207 for levels 2 and 3 alike) but not its
        // file size rule, which still differs between those two rows.
        int dirTotal;
    } cases[] = {
            {1, false, false, 12, 8},    {2, false, false, 32, 32}, {3, false, true, 32, 32},
            {4, false, false, 128, 128}, {3, true, true, 207, 207}, {2, true, false, 207, 207},
    };
    for (const auto& c : cases) {
        std::unique_ptr<IISOLevelChecker> checker(CreateISOLevelChecker(c.level, c.longNames));
        EXPECT_EQ(checker->IsValidFileSize(fiveGB), c.bigFileValid) << c.level;
        EXPECT_TRUE(checker->IsValidFileSize((1ull << 31) - 1));
        // For level 1 the total of 12 is 8 + 1 + 3, dot included.
        EXPECT_EQ(checker->GetFileNameLimits()->maxTotal, c.fileTotal) << c.level;
        EXPECT_EQ(checker->GetDirectoryNameLimits()->maxTotal, c.dirTotal) << c.level;
        EXPECT_TRUE(checker->IsDepthAllowed(8, false));
        EXPECT_FALSE(checker->IsDepthAllowed(9, false));
        // Depth 9 passes only with the second argument true, whatever the level.
        EXPECT_TRUE(checker->IsDepthAllowed(9, true));
    }
    // Levels outside 1 to 4 give null, even with long names on.
    EXPECT_EQ(CreateISOLevelChecker(0, false), nullptr);
    EXPECT_EQ(CreateISOLevelChecker(5, true), nullptr);
}

}  // namespace
