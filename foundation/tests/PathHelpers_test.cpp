/*
 * Checks two families of path helpers that must not be mixed: disc paths, which are divided by
 * backslashes and refuse a set of special characters, and local POSIX paths, which are divided by
 * slashes and may hold a backslash or an asterisk as ordinary text. The disc tests work on strings
 * alone. The local tests use a fixture with a folder of their own, where they make files and
 * folders and look at the result through the C library or the stat tool.
 */
#include "foundation/LocalPath.h"
#include "foundation/PathHelpers.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(DiscPathHelpers, IsValidPathName)
{
    // The field path is the result expected with a second argument of false, name the one with
    // true. The stricter form also refuses the backslash and the colon, as in "a:b".
    struct Case {
        const char* text;
        bool path;
        bool name;
    } cases[] = {
            {"file.txt", true, true},
            {"\\a\\b", true, false},
            {"a:b", true, false},
            {"a/b", false, false},
            {"a*", false, false},
            {"a\"b", false, false},
            {"a?", false, false},
            {"<a>", false, false},
            {"a|b", false, false},
            {"", true, true},
            {"\xC3\xA9t\xC3\xA9", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.path, IsValidPathName(KString(c.text), false)) << c.text;
        EXPECT_EQ(c.name, IsValidPathName(KString(c.text), true)) << c.text;
    }
    // The limit counts UTF-16 units, not bytes.
    EXPECT_FALSE(IsValidPathName(KString(260, u'x'), false));
    // 259 units is the longest text accepted. The 259 accented letters of the next line take 518
    // bytes in UTF-8 and still pass.
    EXPECT_TRUE(IsValidPathName(KString(259, u'x'), true));
    EXPECT_TRUE(IsValidPathName(KString(259, u'\u00e9'), true));
}

TEST(DiscPathHelpers, SplitsAtTheLastBackslash)
{
    KString folder, name;
    // The folder keeps its backslash, so folder and name put together give the path again. Both
    // outputs are reused across the calls, so a part that is absent must be emptied, not left with
    // the former text.
    SplitPath(KString("\\a\\b\\file.txt"), folder, name);
    EXPECT_EQ(u"\\a\\b\\", folder.View());
    EXPECT_EQ(u"file.txt", name.View());
    SplitPath(KString("file.txt"), folder, name);
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_EQ(u"file.txt", name.View());
    SplitPath(KString("dir\\"), folder, name);
    EXPECT_EQ(u"dir\\", folder.View());
    EXPECT_TRUE(name.IsEmpty());

    EXPECT_EQ(u"\\a\\", GetDirectoryPart(KString("\\a\\b")).View());
    EXPECT_TRUE(GetDirectoryPart(KString("b")).IsEmpty());

    // The result carries the backslash in front of the folder name when the path has one: "\b\"
    // from "\a\b\file", but "a\" from "a\file". Without any folder it is a lone backslash.
    EXPECT_EQ(u"\\b\\", GetLastFolderName(KString("\\a\\b\\file")).View());
    EXPECT_EQ(u"a\\", GetLastFolderName(KString("a\\file")).View());
    EXPECT_EQ(u"\\", GetLastFolderName(KString("file")).View());

    KString path("\\a");
    // A second call must add nothing, and an empty path stays empty instead of turning into the
    // root.
    AddTrailingBackslash(path);
    EXPECT_EQ(u"\\a\\", path.View());
    AddTrailingBackslash(path);
    EXPECT_EQ(u"\\a\\", path.View());
    KString empty("");
    AddTrailingBackslash(empty);
    EXPECT_TRUE(empty.IsEmpty());
}

// GoogleTest builds a new fixture object for each test, so files made by one test are not looked
// up through the folder of another.
class LocalPathTest : public ::testing::Test {
protected:
    KString Path(const char* name) const { return KString((dir_ + "/" + name).c_str()); }
    // A failed ASSERT here returns from Touch only; the test is marked as failed but runs on.
    void Touch(const char* name) const
    {
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fclose(f);
    }

    ScratchDir scratch_;
    // Members are initialised in the order of declaration, so scratch_ must stay above dir_, which
    // reads its path.
    const std::string dir_ = scratch_.Path().string();
};

TEST_F(LocalPathTest, SplitsAtTheLastSlash)
{
    KString folder, name;
    SplitLocalPath(KString("/home/u/disc.cue"), folder, name);
    EXPECT_EQ(u"/home/u/", folder.View());
    EXPECT_EQ(u"disc.cue", name.View());
    // A backslash is an ordinary character of a local name.
    SplitLocalPath(KString("a\\b"), folder, name);
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_EQ(u"a\\b", name.View());
    EXPECT_EQ(u"/home/u/", GetLocalDirectoryPart(KString("/home/u/disc.cue")).View());
    KString path("/tmp");
    AddTrailingSlash(path);
    EXPECT_EQ(u"/tmp/", path.View());
    AddTrailingSlash(path);
    EXPECT_EQ(u"/tmp/", path.View());
}

TEST_F(LocalPathTest, IsValidPathAcceptsPosixPaths)
{
    Touch("a*b?c|d");
    // With true as second argument the path must also exist: "missing" passes with false and fails
    // with true. Empty text, an embedded null and a text of PATH_MAX characters fail even with
    // false.
    EXPECT_TRUE(IsValidPath(Path("a*b?c|d"), true));
    EXPECT_TRUE(IsValidPath(KString((dir_ + "/").c_str()), true));
    EXPECT_TRUE(IsValidPath(KString("/"), true));
    EXPECT_TRUE(IsValidPath(Path("missing"), false));
    EXPECT_FALSE(IsValidPath(Path("missing"), true));
    EXPECT_FALSE(IsValidPath(KString(""), false));
    EXPECT_FALSE(IsValidPath(KString(), false));
    EXPECT_FALSE(IsValidPath(KString(std::u16string_view(u"a\0b", 3)), false));
    EXPECT_FALSE(IsValidPath(KString(std::string(PATH_MAX, 'x').c_str()), false));
    EXPECT_TRUE(FileExists(Path("a*b?c|d")));
    EXPECT_TRUE(FileExists(KString(dir_.c_str())));
    EXPECT_FALSE(FileExists(Path("missing")));
}

TEST_F(LocalPathTest, JoinLocalNameKeepsNamesInsideTheFolder)
{
    // Only the exact names "." and ".." are refused, so "..file" passes. Both kinds of slash, an
    // embedded null and control characters, 0x7F among them, are refused wherever they stand in
    // the name.
    struct Case {
        std::u16string name;
        bool accepted;
    } cases[] = {
            {u"file.txt", true}, {u"..file", true},  {u"a b", true},      {u"\u00e9\U0001F600", true},
            {u"", false},        {u".", false},      {u"..", false},      {u"../etc", false},
            {u"a/b", false},     {u"a\\b", false},   {u"/abs", false},    {std::u16string(u"a\0b", 3), false},
            {u"a\tb", false},    {u"line\n", false}, {u"del\x7f", false}, {u"\x1b[31m", false},
    };
    for (const Case& c : cases) {
        // The marker text shows that a refused name leaves the output as it was.
        KString result("unchanged");
        EXPECT_EQ(c.accepted, JoinLocalName(KString(dir_.c_str()), KString(std::u16string_view(c.name)), &result))
                << KString(std::u16string_view(c.name)).ToUtf8();
        if (c.accepted)
            EXPECT_EQ(dir_ + "/" + KString(std::u16string_view(c.name)).ToAnsi(), result.ToAnsi());
        else
            EXPECT_EQ(u"unchanged", result.View());
    }
    KString result;
    // A folder that already ends in a slash gets no second one. The length limit applies here too:
    // a name of PATH_MAX characters is refused.
    EXPECT_TRUE(JoinLocalName(KString((dir_ + "/").c_str()), KString("x"), &result));
    EXPECT_EQ(dir_ + "/x", result.ToAnsi());
    EXPECT_FALSE(JoinLocalName(KString(dir_.c_str()), KString(std::string(PATH_MAX, 'x').c_str()), &result));
}

TEST_F(LocalPathTest, NamesWithInvalidUtf8RoundTrip)
{
    std::string raw = dir_ + "/caf\xE9";  // a Latin-1 name on a UTF-8 system
    FILE* f = std::fopen(raw.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    // The byte 0xE9 begins no complete UTF-8 sequence here, so KString must carry it as an escaped
    // unit and give the same byte back to the system. The file was made with the raw bytes, so any
    // change to them would make the lookup fail.
    KString path(raw.c_str());
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(0, MakeDirectory(KString((raw + "\xFF").c_str())));
    struct stat st;
    EXPECT_EQ(0, stat((raw + "\xFF").c_str(), &st));
}

TEST_F(LocalPathTest, MakeDirectory)
{
    EXPECT_EQ(0, MakeDirectory(Path("sub")));
    struct stat st;
    ASSERT_EQ(0, stat((dir_ + "/sub").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A folder that exists already counts as a failure, and so does a missing parent: only the
    // last level is made.
    EXPECT_EQ(-1, MakeDirectory(Path("sub")));
    EXPECT_EQ(-1, MakeDirectory(Path("missing/sub")));
}

// Gives the access time and then the modification time in whole seconds, read by the stat tool and
// so independent of the helper under test. The trailing newline is removed to allow a plain
// comparison.
std::string StatTimes(const std::string& path)
{
    std::string text = qlntest::RunTool({"stat", "-c", "%X %Y", path}).out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST_F(LocalPathTest, FileTimesBeyond2038)
{
    Touch("f");
    ASSERT_EQ(0, MakeDirectory(Path("d")));
    // The value is above 2147483647, the largest signed 32-bit count of seconds. The access time
    // is one day later, 2222208000, so that swapped arguments would show.
    const std::int64_t modified = 2222121600;  // 2040-06-01 00:00:00 UTC
    const std::int64_t accessed = 2222121600 + 86400;
    const std::int64_t created = 0;
    // The same call has to work on a file and on a folder.
    for (const char* name : {"f", "d"}) {
        ASSERT_TRUE(KSetLocalFileTimes(Path(name), &created, &modified, &accessed)) << name;
        EXPECT_EQ("2222208000 2222121600", StatTimes(dir_ + "/" + name)) << name;
    }
    // A null time stays as it was.
    const std::int64_t early = 1000000000;
    // Only the modification time is passed, so the first number must still be 2222208000 from the
    // call in the loop.
    ASSERT_TRUE(KSetLocalFileTimes(Path("f"), nullptr, &early, nullptr));
    EXPECT_EQ("2222208000 1000000000", StatTimes(dir_ + "/f"));
    EXPECT_FALSE(KSetLocalFileTimes(Path("missing"), nullptr, &early, &early));
}

}  // namespace
