/*
 * Checks how KString text becomes names and fixed-size name fields: which UTF-16 units a filter
 * replaces with an underscore, how text is cut to a field's size, and where a name is split from
 * its extension. Each test walks its own table of cases and keeps no state for the others. Results
 * pass through U so that they compare with char16_t literals by content. The field tests fill the
 * buffer with a marker byte first, so a write past the given size shows.
 */
#include "foundation/NameFilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The returned string owns its units, so it stays valid after a temporary KString, such as a
// filter's result, is gone.
std::u16string U(const KString& s) { return std::u16string(s.View()); }

TEST(NameFilters, CharacterTests)
{
    struct Case {
        char16_t unit;
        bool name;
        bool joliet;
    };
    // The two tests disagree on five units: quote, angle brackets and bar pass only for Joliet,
    // the semicolon only for names. 0xDC80 and 0xDCFF are the edges of the escaped-byte range and
    // fail both, while their neighbours 0xDC7F and 0xDD00 pass.
    const Case cases[] = {
            {u'A', true, true},     {u' ', true, true},     {0x1F, false, false}, {0x00, false, false},
            {u'\\', false, false},  {u'/', false, false},   {u':', false, false}, {u'*', false, false},
            {u'?', false, false},   {u'"', false, true},    {u'<', false, true},  {u'>', false, true},
            {u'|', false, true},    {u';', true, false},    {0x0100, true, true}, {0x4E01, true, true},
            {0xDC80, false, false}, {0xDCFF, false, false}, {0xDC7F, true, true}, {0xDD00, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidNameChar(c.unit), c.name) << std::hex << static_cast<int>(c.unit);
        EXPECT_EQ(IsValidJolietChar(c.unit), c.joliet) << std::hex << static_cast<int>(c.unit);
    }
}

TEST(NameFilters, FilterTable)
{
    // Input given as local bytes (UTF-8, with \xFF an escaped byte).
    struct Case {
        const char* input;
        const char16_t* iso;        // MakeISOName, upper-case
        const char16_t* isoKeep;    // MakeISOName, keepCase
        const char16_t* fileAscii;  // MakeValidFileName without non-ASCII
        const char16_t* fileWide;   // MakeValidFileName keeping non-ASCII
        const char16_t* joliet;
        const char16_t* jolietAscii;
    };
    const Case cases[] = {
            {"a-b.c", u"A_B.C", u"a_b.c", u"a-b.c", u"a-b.c", u"a-b.c", u"a-b.c"},
            {"Caf\xC3\xA9 1;2.txt", u"CAF__1_2.TXT", u"Caf__1_2.txt", u"Caf_ 1;2.txt", u"Caf\u00E9 1;2.txt",
             u"Caf\u00E9 1_2.txt", u"Caf_ 1_2.txt"},
            {"x\xFFy", u"X_Y", u"x_y", u"x_y", u"x_y", u"x_y", u"x_y"},
            {"q?<>|\"*:/\\", u"Q_________", u"q_________", u"q_________", u"q_________", u"q_<>|\"____",
             u"q_<>|\"____"},
            {"\xF0\x9F\x98\x80.mp3", u"__.MP3", u"__.mp3", u"__.mp3", u"\U0001F600.mp3", u"\U0001F600.mp3", u"__.mp3"},
            {"", u"", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        KString in(c.input);
        EXPECT_EQ(U(MakeISOName(in, false)), c.iso);
        EXPECT_EQ(U(MakeISOName(in, true)), c.isoKeep);
        EXPECT_EQ(U(MakeValidFileName(in, false)), c.fileAscii);
        EXPECT_EQ(U(MakeValidFileName(in, true)), c.fileWide);
        EXPECT_EQ(U(MakeValidJolietName(in)), c.joliet);
        EXPECT_EQ(U(MakeValidJolietAsciiName(in)), c.jolietAscii);
        EXPECT_EQ(U(in), U(KString(c.input)));  // the filters leave their input alone
    }
    KString text(u"ab\u00E9");
    // Unlike the filters above, this one edits its argument and returns a reference to it. The
    // predicate says which units to keep, so only the refused 'b' turns into an underscore.
    EXPECT_EQ(&ReplaceInvalidChars(text, [](char16_t u) { return u != u'b'; }), &text);
    EXPECT_EQ(U(text), u"a_\u00E9");
    EXPECT_EQ(U(ReplaceNonAscii(KString(u"\u00E9\u4E01x"))), u"__x");
}

TEST(NameFilters, Utf16BEField)
{
    struct Case {
        const char16_t* text;
        unsigned fieldBytes;
        unsigned written;
        std::vector<std::uint8_t> start;  // the field's first bytes afterwards
    };
    const Case cases[] = {
            {u"ABCDEFGHIJKLMNOPQRST", 32, 32, {0x00, 'A', 0x00, 'B'}},
            {u"A\u4E01Z", 32, 6, {0x00, 'A', 0x4E, 0x01, 0x00, 'Z', 0xEE, 0xEE}},
            {u"abc", 5, 4, {0x00, 'a', 0x00, 'b', 0xEE}},     // whole units only
            {u"a\U0001F600", 4, 2, {0x00, 'a', 0xEE, 0xEE}},  // a pair is not split
            {u"a\U0001F600", 6, 6, {0x00, 'a', 0xD8, 0x3D, 0xDE, 0x00}},
            {u"\xDCFFx", 8, 4, {0x00, '_', 0x00, 'x', 0xEE}},  // escaped byte
            {u"", 8, 0, {0xEE}},
    };
    for (const Case& c : cases) {
        // The buffer is longer than the largest field (32), so the byte just past each field
        // exists and must still hold 0xEE.
        std::vector<std::uint8_t> field(40, 0xEE);
        EXPECT_EQ(WriteUtf16BEField(KString(c.text), field.data(), c.fieldBytes), c.written);
        EXPECT_EQ(std::vector<std::uint8_t>(field.begin(), field.begin() + static_cast<long>(c.start.size())), c.start);
        EXPECT_EQ(field[c.fieldBytes], 0xEE);
    }
}

TEST(NameFilters, PaddedAnsiField)
{
    struct Case {
        const char* text;
        unsigned fieldBytes;
        std::string field;
    };
    const Case cases[] = {
            {"abc", 8, "abc     "},
            {"exactly8", 8, "exactly8"},
            {"longer than field", 6, "longer"},
            {"Caf\xC3\xA9!", 8, "Caf_!   "},  // ASCII only: never a cut UTF-8 sequence
            {"\xE4\xB8\x81\xE4\xB8\x81", 4, "__  "},
            {"x\xFF", 3, "x_ "},
            {"", 3, "   "},
    };
    for (const Case& c : cases) {
        // One '#' lies behind the field. "exactly8" fills all 8 bytes, and the '#' must survive
        // it, so no terminator may be written.
        std::string field(c.fieldBytes + 1, '#');
        WritePaddedAnsiField(KString(c.text), reinterpret_cast<std::uint8_t*>(field.data()), c.fieldBytes);
        EXPECT_EQ(field, c.field + "#") << c.text;
    }
}

TEST(NameFilters, NameAndExtension)
{
    struct Case {
        const char16_t* text;
        const char16_t* name;
        const char16_t* extension;
        bool extensionHasText;
    };
    // The last dot divides the text and goes to neither part. "readme" and "trailing." both give
    // an empty extension; only HasText can tell a missing one from an empty one, so it is checked
    // where there is no dot.
    const Case cases[] = {
            {u"a.b.c", u"a.b", u"c", true},
            {u"readme", u"readme", u"", false},
            {u".profile", u"", u"profile", true},
            {u"trailing.", u"trailing", u"", true},
            {u"", u"", u"", false},
    };
    for (const Case& c : cases) {
        KString name;
        KString extension;
        SplitNameAndExtension(KString(c.text), name, extension);
        EXPECT_EQ(U(name), c.name);
        EXPECT_EQ(U(extension), c.extension);
        if (!c.extensionHasText) {
            EXPECT_FALSE(extension.HasText());
        }
    }
    // The dot is added only for an extension with characters in it; an empty one and one without
    // text both leave the name alone.
    EXPECT_EQ(U(JoinNameAndExtension(KString(u"a.b"), KString(u"c"))), u"a.b.c");
    EXPECT_EQ(U(JoinNameAndExtension(KString(u"name"), KString(u""))), u"name");
    EXPECT_EQ(U(JoinNameAndExtension(KString(u"name"), KString())), u"name");
}

}  // namespace
