/*
 * Tests the wildcard listing of a folder: which names come back, in what order and with what
 * result. A real scratch folder is filled before each fixture test, and find(1) is the reference
 * for patterns that both sides read alike; the Windows forms have answers written by hand. Read
 * errors come from a reader in memory that is passed to ListDirectoryEntries. A result of 0 stands
 * for a match and 1 for none, while a failed read has a code of its own.
 */
#include "foundation/DirectoryList.h"
#include "foundation/ResultCode.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test gets a fresh folder of 14 entries, twelve files and two subfolders, a number that the
// "*.*" check counts on. A name added here can change the expected lists below.
class DirectoryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("find");
        for (const char* name : {"a.txt", "B.TXT", "readme", "Readme.md", ".hidden", "x.tar.gz", "abc", "ab",
                                 "a b c.txt", "AbC.Txt", "file.", "zz"}) {
            FILE* f = std::fopen((dir_ + "/" + name).c_str(), "w");
            ASSERT_NE(nullptr, f);
            std::fclose(f);
        }
        ASSERT_EQ(0, mkdir((dir_ + "/Sub").c_str(), 0755));
        ASSERT_EQ(0, mkdir((dir_ + "/empty").c_str(), 0755));
    }

    // The names that find(1) matches case-blind, without the folder itself.
    std::vector<std::string> Find(const std::string& pattern) const
    {
        const std::string found = qlntest::RunTool({"find", dir_, "-mindepth", "1", "-maxdepth", "1", "-iname", pattern,
                                                    "-printf", "%f\\n"})
                                          .out;
        std::vector<std::string> names;
        for (size_t start = 0, end; (end = found.find('\n', start)) != std::string::npos; start = end + 1)
            names.push_back(found.substr(start, end - start));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Copies the names out before FreeDirectoryList releases them, and checks on each call that
    // the freed list is left null and zero.
    std::vector<std::string> List(const std::string& pattern, int* result) const
    {
        DirectoryList list;
        *result = ListDirectory(pattern.c_str(), &list);
        std::vector<std::string> names(list.names, list.names + list.count);
        FreeDirectoryList(&list);
        EXPECT_EQ(nullptr, list.names);
        EXPECT_EQ(0, list.count);
        return names;
    }

    ScratchDir scratch_;
    // Must stay below scratch_: members are initialised in the order they are declared, and this
    // one reads the folder's path.
    const std::string dir_ = scratch_.Path().string();
};

TEST_F(DirectoryListTest, AgreesWithFind)
{
    // Patterns on which Windows wildcards and fnmatch agree.
    for (const char* pattern :
         {"*",     "*.txt", "*.TXT",   "A*",   "?B",  "?b*",    "*.GZ", "*e*",  "readme", "README", "nomatch*", "a?c",
          "*a*b*", ".h*",   "*HIDDEN", "*.*z", "???", "*c.txt", "SUB",  "a b*", "*.",     "**a",    "z*z"}) {
        int result = 0;
        std::vector<std::string> names = List(dir_ + "/" + pattern, &result);
        std::vector<std::string> expected = Find(pattern);
        for (std::string& name : expected)
            name = dir_ + "/" + name;
        EXPECT_EQ(expected.empty() ? 1 : 0, result) << pattern;
        // Sorted on both sides, so this compares which names came back and not their order, which
        // SortsBlindToCase looks at.
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(expected, sorted) << pattern;
    }
}

TEST_F(DirectoryListTest, SortsBlindToCase)
{
    int result = 1;
    std::vector<std::string> names = List(dir_ + "/*.txt", &result);
    EXPECT_EQ(0, result);
    // A blank (0x20) sorts before a dot (0x2E) and a dot before a letter, which orders the three
    // a-names; plain byte order would have put "AbC.Txt" and "B.TXT" first.
    std::vector<std::string> expected = {"a b c.txt", "a.txt", "AbC.Txt", "B.TXT"};
    for (std::string& name : expected)
        name = dir_ + "/" + name;
    EXPECT_EQ(expected, names);
}

TEST_F(DirectoryListTest, WindowsForms)
{
    int result = 1;
    // "*.*" is every entry, dotless ones included; "x.*" also matches "x".
    EXPECT_EQ(14u, List(dir_ + "/*.*", &result).size());
    EXPECT_EQ(0, result);
    EXPECT_EQ((std::vector<std::string>{dir_ + "/readme", dir_ + "/Readme.md"}), List(dir_ + "/readme.*", &result));

    // "." and ".." count as matches but are never listed.
    EXPECT_TRUE(List(dir_ + "/empty/*", &result).empty());
    EXPECT_EQ(0, result);
    // Not even "." or ".." matches "x*", so the result turns to 1; the missing folder below gives
    // the same 1.
    EXPECT_TRUE(List(dir_ + "/empty/x*", &result).empty());
    EXPECT_EQ(1, result);
    EXPECT_TRUE(List(dir_ + "/missing/*", &result).empty());
    EXPECT_EQ(1, result);

    // Without a folder part the current folder is listed and names stay bare.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir_.c_str()));
    std::vector<std::string> bare = List("B*", &result);
    // The current folder belongs to the whole process, so it is put back before the names are
    // checked.
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(std::vector<std::string>{"B.TXT"}, bare);
}

TEST_F(DirectoryListTest, MatchWildcard)
{
    // Brackets stand for themselves: "[ab]" matches "[AB]" but not "a". The accented pair shows
    // that case folding reaches past ASCII, and the long run of a's ending in c makes a matcher
    // try its stars in many places before it can refuse.
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
            {u"*", u"", true},
            {u"?", u"", false},
            {u"*.*", u"noext", true},
            {u"a.*", u"a", true},
            {u"a.*", u"ab", false},
            {u"\u00c9*", u"\u00e9t\u00e9", true},
            {u"*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaac", false},
            {u"[ab]", u"a", false},
            {u"[ab]", u"[AB]", true},
            {u"*.txt", u"a.txt.bak", false},
            {u"*x", u"xx", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, MatchWildcard(KString(c.pattern), KString(c.name)))
                << KString(c.pattern).ToUtf8() << " " << KString(c.name).ToUtf8();
}

TEST_F(DirectoryListTest, IsDirectoryListable)
{
    EXPECT_TRUE(IsDirectoryListable(KString((dir_ + "/empty").c_str()), true));
    EXPECT_TRUE(IsDirectoryListable(KString((dir_ + "/empty//").c_str()), true));
    EXPECT_TRUE(IsDirectoryListable(KString((dir_ + "/Sub").c_str()), false));
    EXPECT_FALSE(IsDirectoryListable(KString((dir_ + "/missing").c_str()), true));
    EXPECT_FALSE(IsDirectoryListable(KString((dir_ + "/missing").c_str()), false));
    EXPECT_FALSE(IsDirectoryListable(KString((dir_ + "/a.txt").c_str()), true));
}

// A read that fails partway answers its own code, apart from "nothing
// matched"; the names read before it are kept for the caller to free.
TEST(DirectoryListEntries, AReadErrorIsToldFromNothingMatched)
{
    // A folder in memory. next is both the index of the name to give and the number of reads that
    // have succeeded, which is why errorAt can be compared with it.
    struct Folder {
        std::vector<const char*> names;
        int errorAt;  // the read that fails, -1 for none
        std::size_t next = 0;
    };
    // The end of the names and a failed read both answer null; the error number tells them apart.
    // The failure test comes first, so errorAt 0 fails before a name is given.
    const NextEntryName next = [](void* opaque, int* error) -> const char* {
        auto* folder = static_cast<Folder*>(opaque);
        if (static_cast<int>(folder->next) == folder->errorAt) {
            *error = EIO;
            return nullptr;
        }
        return folder->next < folder->names.size() ? folder->names[folder->next++] : nullptr;
    };
    // With errorAt 3 the reads 0 to 2 give ".", ".." and "a.txt", and the read of "b.txt" fails,
    // so just "dir/a.txt" is kept.
    struct Case {
        const char* pattern;
        int errorAt;
        int expected;
        std::vector<std::string> kept;
    } cases[] = {
            {"dir/*.txt", -1, 0, {"dir/a.txt", "dir/b.txt"}},
            {"dir/*.mp3", -1, 1, {}},
            {"dir/*.txt", 3, Result::FileNotOpened, {"dir/a.txt"}},
            {"dir/*.mp3", 3, Result::FileNotOpened, {}},
            {"dir/*.txt", 0, Result::FileNotOpened, {}},
    };
    for (const Case& c : cases) {
        Folder folder{{".", "..", "a.txt", "b.txt", "c.doc"}, c.errorAt};
        DirectoryList list;
        EXPECT_EQ(c.expected, ListDirectoryEntries(c.pattern, next, &folder, &list)) << c.pattern << " " << c.errorAt;
        EXPECT_EQ(c.kept, std::vector<std::string>(list.names, list.names + list.count)) << c.pattern;
        FreeDirectoryList(&list);
    }
}

}  // namespace
