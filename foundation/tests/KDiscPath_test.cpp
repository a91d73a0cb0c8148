/*
 * Runs backslash-separated disc paths through tables of input and expected result. KDiscPath
 * normalises its text on construction, while KString validates, splits and shortens the text it
 * holds.
 */
#include "foundation/KDiscPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KDiscPath, ProjectPathOperations)
{
    // Two leading backslashes shrink to one and a trailing one is dropped, so a lone backslash
    // becomes empty; a relative path gains no leading backslash.
    struct Norm {
        const char* in;
        const char16_t* out;
    } norms[] = {
            {"\\a\\b\\", u"\\a\\b"}, {"\\\\a\\", u"\\a"}, {"\\", u""}, {"\\\\a", u"\\a"}, {"a\\b", u"a\\b"},
    };
    for (const Norm& n : norms) {
        EXPECT_EQ(std::u16string_view(n.out), KDiscPath(n.in).View()) << n.in;
        EXPECT_EQ(std::u16string_view(n.out), KDiscPath(KString(n.in)).View()) << n.in;
    }

    struct Valid {
        const char* path;
        bool valid;
    } valids[] = {
            {"", true},      {"\\a\\b.txt", true}, {"a\\b", false}, {"\\a\\\\b", false},  {"\\a:b", false},
            {"\\a*", false}, {"\\a/b", false},     {"\\a?", false}, {"\\\xC3\xA9", true}, {"\\a|b", false},
    };
    for (const Valid& v : valids)
        EXPECT_EQ(v.valid, KString(v.path).IsValidDiscPath()) << v.path;
    // The limit counts the leading backslash: 1 + 259 = 260 characters are refused, 1 + 258 = 259
    // pass.
    EXPECT_FALSE(KString(("\\" + std::string(259, 'x')).c_str()).IsValidDiscPath());
    EXPECT_TRUE(KString(("\\" + std::string(258, 'x')).c_str()).IsValidDiscPath());

    KString parent, name;
    KString("\\dir\\file").SplitDiscPath(&parent, &name);
    EXPECT_EQ(u"\\dir", parent.View());
    EXPECT_EQ(u"file", name.View());
    // Without a separator both outputs receive the whole text; the parent is not left empty.
    KString("bare").SplitDiscPath(&parent, &name);
    EXPECT_EQ(u"bare", parent.View());
    EXPECT_EQ(u"bare", name.View());
    KString("\\top").SplitDiscPath(nullptr, &name);
    EXPECT_EQ(u"top", name.View());

    EXPECT_EQ(u"a", KString("\\a\\b").GetFirstComponent().View());
    EXPECT_EQ(u"a", KString("\\a").GetFirstComponent().View());
    EXPECT_EQ(u"a", KString("a\\b").GetFirstComponent().View());
    EXPECT_EQ(u"a", KString("a").GetFirstComponent().View());

    // Both "\a" and "a" end with empty text, but HasText turns false only for the first, so the
    // flag is checked apart from the text.
    struct Remove {
        const char* in;
        bool hasText;
        const char16_t* out;
    } removes[] = {
            {"\\a", false, u""},
            {"a", true, u""},
            {"\\a\\b", true, u"\\b"},
            {"a\\b", true, u"\\b"},
            {"\\a\\b\\c", true, u"\\b\\c"},
    };
    for (const Remove& r : removes) {
        KString s(r.in);
        s.RemoveFirstComponent();
        EXPECT_EQ(r.hasText, s.HasText()) << r.in;
        EXPECT_EQ(std::u16string_view(r.out), s.View()) << r.in;
    }
}

}  // namespace
