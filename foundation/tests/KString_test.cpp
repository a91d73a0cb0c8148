/*
 * Checks KString through its public calls, and the code and message a KException carries. Two
 * states run through the tests: a string with no text and one holding empty text compare equal and
 * both read as "", yet HasText tells them apart. Text goes in as narrow bytes or UTF-16 units and
 * is read back through View as units, or through GetAnsi and GetAnsiBuffer as bytes. Counts and
 * positions outside the text are given on purpose, to fix how each call clamps them.
 */
#include "foundation/KException.h"
#include "foundation/KString.h"
#include "foundation/ResultCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(KString, NoTextAndEmptyTextAgree)
{
    KString none;
    KString null(static_cast<const char*>(nullptr));
    KString empty("");
    for (const KString* s : {&none, &null, &empty}) {
        EXPECT_EQ(0, s->GetLength());
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_STREQ("", s->GetAnsi());
        EXPECT_STREQ("", s->GetUtf8());
        EXPECT_EQ(0, s->GetWide()[0]);
        EXPECT_TRUE(*s == none && *s == null && *s == empty);
        EXPECT_TRUE(*s == static_cast<const char*>(nullptr));
        EXPECT_TRUE(*s == static_cast<const char16_t*>(nullptr));
    }
    EXPECT_FALSE(none.HasText());
    EXPECT_FALSE(null.HasText());
    EXPECT_TRUE(empty.HasText());
    // Only the left side having text decides 1; the reverse is 0.
    EXPECT_EQ(1, empty.CompareNoCase(none));
    EXPECT_EQ(0, none.CompareNoCase(empty));
    EXPECT_EQ(0, none.CompareNoCase(none));
    EXPECT_GT(0, none.CompareNoCase(KString("a")));
    EXPECT_FALSE(none < none);
    // Under < the two states are equivalent, in line with ==, although CompareNoCase above answers
    // 1 for empty against none.
    EXPECT_FALSE(empty < none);
    EXPECT_FALSE(none < empty);
    EXPECT_TRUE(none < KString("a"));
}

TEST(KString, IndexingAndExtraction)
{
    KString abc("abc");
    // A negative count gives the whole text here, whereas KeepLeft(-1) in the next test leaves
    // empty text.
    EXPECT_EQ(u"abc", abc.Left(-1).View());
    EXPECT_EQ(u"abc", abc.Right(100).View());
    EXPECT_EQ(u"bc", abc.Right(2).View());
    EXPECT_EQ(u"ab", abc.Left(2).View());
    KString mid = abc.Mid(5, 2);
    EXPECT_TRUE(mid.HasText());
    EXPECT_EQ(0, mid.GetLength());
    // The start -3 is raised to 0 and the count stays 2, so the result is "ab".
    EXPECT_EQ(u"ab", abc.Mid(-3, 2).View());
    EXPECT_EQ(u"bc", abc.Mid(1).View());
    EXPECT_EQ(u"bc", abc.Mid(1, 50).View());
    // An index outside the text, 99 or -1, answers the last character; GetAtFromEnd and UnitAt
    // below answer 0 instead.
    EXPECT_EQ('c', abc.GetAt(99));
    EXPECT_EQ('c', abc[-1]);
    EXPECT_EQ('a', abc[0]);
    EXPECT_EQ('c', abc.GetAtFromEnd(0));
    EXPECT_EQ('a', abc.GetAtFromEnd(2));
    EXPECT_EQ(0, abc.GetAtFromEnd(3));
    EXPECT_EQ(0, KString().GetAt(0));
    EXPECT_EQ(0, KString("").GetAt(0));
    EXPECT_EQ(u'b', abc.UnitAt(1));
    EXPECT_EQ(0, abc.UnitAt(3));
    // A unit with a multi-byte form answers its first byte; an escaped byte itself.
    EXPECT_EQ('\xC3', KString(u"\u00e9").GetAt(0));
    EXPECT_EQ('\xA9', KString("\xA9").GetAt(0));

    KString copy(abc);
    // Truncate returns the count it was given, not the resulting length: 10 on a text of three
    // units answers 10 and leaves "abc".
    EXPECT_EQ(10, copy.Truncate(10));
    EXPECT_EQ(u"abc", copy.View());
    EXPECT_EQ(1, copy.Truncate(1));
    EXPECT_EQ(u"a", copy.View());
}

TEST(KString, NegativeCountsNeverCorrupt)
{
    KString s("abcd");
    // A negative count is taken as 0. Cutting to nothing leaves empty text, so HasText stays true;
    // Empty() in the Assignment test is what removes the text.
    EXPECT_EQ(0, s.Truncate(-5));
    EXPECT_EQ(0, s.GetLength());
    EXPECT_TRUE(s.HasText());

    s = "abcd";
    s.KeepLeft(-1);
    EXPECT_EQ(0, s.GetLength());
    s = "abcd";
    s.KeepRight(-1);
    EXPECT_EQ(0, s.GetLength());
    s = "abcd";
    s.KeepLeft(2);
    EXPECT_EQ(u"ab", s.View());
    s = "abcd";
    s.KeepRight(3);
    EXPECT_EQ(u"bcd", s.View());
    s.KeepRight(9);
    EXPECT_EQ(u"bcd", s.View());
    EXPECT_EQ(0, s.Mid(1, -4).GetLength());
}

// Each row starts from "abcd", and result is the length left. Count 100 at position 1 stops at the
// end and leaves "a"; count -1 at position 0 removes everything; position -2 is taken as 0 with
// the count unchanged, so "bcd" remains.
TEST(KString, Delete)
{
    struct Case {
        int pos, count;
        const char16_t* left;
        int result;
    } cases[] = {
            {1, 100, u"a", 1}, {4, 1, u"abcd", 4}, {0, -1, u"", 0},   {-2, 1, u"bcd", 3},
            {1, 2, u"ad", 2},  {2, 0, u"abcd", 4}, {3, 1, u"abc", 3},
    };
    for (const Case& c : cases) {
        KString s("abcd");
        EXPECT_EQ(c.result, s.Delete(c.pos, c.count)) << c.pos << "," << c.count;
        EXPECT_EQ(std::u16string_view(c.left), s.View()) << c.pos << "," << c.count;
    }
    KString none;
    EXPECT_EQ(0, none.Delete(0, 1));
}

TEST(KString, SingleBytes)
{
    KString a('a');
    EXPECT_EQ(u"a", a.View());
    EXPECT_FALSE(KString('\xE9').HasText());  // a lone non-ASCII byte is no character
    KString zero('\0');
    EXPECT_TRUE(zero.HasText());
    EXPECT_EQ(1, zero.GetLength());
    EXPECT_TRUE(zero == '\0');
    // Empty text also equals a zero byte, but a string without text does not.
    EXPECT_TRUE(KString("") == '\0');
    EXPECT_FALSE(KString() == '\0');
    EXPECT_TRUE(a == 'a');
    EXPECT_FALSE(KString("ab") == 'a');
    EXPECT_FALSE(a == '\xE9');

    KString s("xy");
    // A lone non-ASCII byte, a null pointer, empty text and no text each append nothing, so "xy"
    // gains just the z.
    s += '\xE9';
    s += 'z';
    s += static_cast<const char*>(nullptr);
    s += "";
    s += KString();
    EXPECT_EQ(u"xyz", s.View());
    // SetAt clamps like GetAt: index 99 means the last character, so Z replaces z. The lone
    // non-ASCII byte is ignored, which leaves y in place.
    s.SetAt(0, 'Q');
    s.SetAt(99, 'Z');
    s.SetAt(1, '\xE9');
    EXPECT_EQ(u"QyZ", s.View());
    EXPECT_EQ(1, s.Find('y'));
    EXPECT_EQ(-1, s.Find('\xE9'));
}

TEST(KString, Assignment)
{
    KString s("abc");
    const KString& same = s;
    // Both names mean one object, so an assignment that dropped the old text before copying would
    // lose "abc".
    s = same;
    EXPECT_EQ(u"abc", s.View());
    s = s.Mid(1);
    EXPECT_EQ(u"bc", s.View());
    s = KString();
    EXPECT_FALSE(s.HasText());
    s.Assign(u"wide");
    EXPECT_EQ(u"wide", s.View());
    KString moved(std::move(s));
    EXPECT_EQ(u"wide", moved.View());
    s = std::move(moved);
    EXPECT_EQ(u"wide", s.View());
    s.Empty();
    EXPECT_FALSE(s.HasText());

    EXPECT_EQ(u"ab", KString("abcdef", 2).View());
    // The count is an upper limit: reading ends at the zero byte after ab although 5 bytes are
    // offered.
    EXPECT_EQ(u"ab", KString("ab\0cd", 5).View());
    EXPECT_EQ(u"---", KString(3, u'-').View());
    EXPECT_TRUE(KString(0, u'-').HasText());
    EXPECT_EQ(u"ab", KString(u"abc", 2).View());

    // The cache lives until the next conversion on the same string.
    KString t(u"\u00e9");
    const char* ansi = t.GetAnsi();
    EXPECT_STREQ("\xC3\xA9", ansi);
    // A new text must not leave the old conversion behind: the next GetAnsi has to give "x".
    t = "x";
    EXPECT_STREQ("x", t.GetAnsi());
}

// Covers the operators with narrow or UTF-16 text on either side. In the surrogate case the lead
// unit is 0xD83D, below 0xE000, so the pair sorts first although its code point, 0x1F600, is the
// larger.
TEST(KString, ConcatenationAndComparison)
{
    KString a("ab");
    EXPECT_EQ(u"abcd", (a + KString("cd")).View());
    EXPECT_EQ(u"abcd", (a + u"cd").View());
    EXPECT_EQ(u"cdab", (u"cd" + a).View());
    EXPECT_EQ(u"abcd", (a + "cd").View());
    EXPECT_EQ(u"cdab", ("cd" + a).View());
    EXPECT_EQ(u"abc", (a + 'c').View());
    EXPECT_TRUE("ab" == a);
    EXPECT_TRUE(a == "ab");
    EXPECT_TRUE(a != "abc");
    EXPECT_TRUE(a == u"ab");
    EXPECT_TRUE(KString("a") < KString("ab"));
    EXPECT_TRUE(KString("ab") < KString("b"));
    EXPECT_FALSE(KString("b") < KString("ab"));
    // Ordinal by unsigned units: U+E000 sorts after a surrogate pair's lead.
    EXPECT_TRUE(KString(u"\U0001F600") < KString(u"\uE000"));
    KString none;
    none += KString("");
    EXPECT_TRUE(none.HasText());
}

TEST(KString, CaseAndWhiteSpace)
{
    // The literals are split because a hex escape takes in every hex digit that follows: unbroken,
    // the e would become part of the escape \xA9.
    EXPECT_EQ(0, KString("Stra\xC3\xA9"
                         "e")
                         .CompareNoCase("STRA\xC3\x89"
                                        "E"));
    EXPECT_EQ(0, KString(u"\u0439").CompareNoCase(KString(u"\u0419")));
    EXPECT_GT(0, KString("abc").CompareNoCase("ABCD"));
    EXPECT_LT(0, KString("abd").CompareNoCase("ABC"));
    EXPECT_EQ(0, KString("").CompareNoCase(""));
    EXPECT_EQ(u"STRA\u00c9E \u0419", KString(u"stra\u00e9e \u0439").ToUpper().View());
    KString keep(u"a\U0001F600");
    keep.MakeUpper();
    EXPECT_EQ(u"A\U0001F600", keep.View());

    // White space goes beyond ASCII here: U+3000 and U+2003 are stripped along with blanks, tabs
    // and line ends.
    KString s(u" \t\u3000 text \u2003\r\n");
    s.Trim();
    EXPECT_EQ(u"text", s.View());
    KString right(u"  x  ");
    right.TrimRight();
    EXPECT_EQ(u"  x", right.View());
    right.TrimLeft();
    EXPECT_EQ(u"x", right.View());
    KString marks(u"xxaxx");
    marks.TrimLeft(u'x');
    EXPECT_EQ(u"axx", marks.View());
    marks.TrimRight(u'x');
    EXPECT_EQ(u"a", marks.View());
    KString none;
    none.Trim();
    EXPECT_FALSE(none.HasText());
}

// Positions count from the start of the whole text even when the search begins later: the b found
// from 2 is at 4. A negative start counts as 0, and a start at the length, 6, finds nothing.
TEST(KString, Search)
{
    KString s("abcabc");
    EXPECT_EQ(1, s.Find(u'b'));
    EXPECT_EQ(4, s.Find(u'b', 2));
    EXPECT_EQ(1, s.Find(u'b', -7));
    EXPECT_EQ(-1, s.Find(u'b', 6));
    EXPECT_EQ(-1, s.Find(u'z'));
    EXPECT_EQ(3, s.Find(u"abc", 1));
    EXPECT_EQ(3, s.Find("ab", 2));
    EXPECT_EQ(-1, s.Find(static_cast<const char*>(nullptr)));
    EXPECT_EQ(4, s.ReverseFind(u'b'));
    EXPECT_EQ(4, s.ReverseFind('b'));
    EXPECT_EQ(-1, s.ReverseFind('z'));
    EXPECT_EQ(-1, KString().Find(u'a'));
    EXPECT_EQ(-1, KString().ReverseFind(u'a'));
}

TEST(KString, Format)
{
    EXPECT_EQ(u"7 x 1.5 \u00e9", KString::FromFormat("%d %s %.1f %s", 7, "x", 1.5, "\xC3\xA9").View());
    KString s;
    s.Format("%05u|%-3s|%x", 42u, "ab", 255);
    EXPECT_EQ(u"00042|ab |ff", s.View());
    // Outside text goes in as an argument and keeps its percent signs.
    EXPECT_EQ(u"100%s", KString::FromFormat("%s", "100%s").View());

    // A result longer than the buffer is cut before a split character.
    std::string longText(31998, 'a');
    // 31998 letters and the three bytes of U+20AC make 32001 bytes. With room for 31999, one byte
    // of that character would fit, so it is dropped whole and 31998 units remain.
    KString cut = KString::FromFormat("%s\xE2\x82\xAC", longText.c_str());
    EXPECT_EQ(31998, cut.GetLength());
    EXPECT_EQ(u'a', cut.UnitAt(31997));
    std::string longer(40000, 'b');
    EXPECT_EQ(31999, KString::FromFormat("%s", longer.c_str()).GetLength());
}

// The writable narrow buffer: at least n + 1 zero-filled bytes holding the
// text's local form whole; GetLength answers n meanwhile when the text was
// shorter; what the caller leaves in it becomes the text.
TEST(KString, AnsiBufferPair)
{
    const std::u16string kanji = u"\u65e5\u672c";           // 6 bytes in UTF-8
    const std::u16string escaped = {0xDCFF, u'a', 0xDC80};  // raw bytes FF and 80
    const std::u16string lone = {u'a', 0xD800, u'b'};       // a lone high surrogate
    const std::u16string pair = {0xD83D, 0xDE00};           // U+1F600
    // In each row size is the larger of n and the UTF-8 byte count, plus 1, while lengthMeanwhile
    // is the larger of n and the unit count: the kanji row has 2 units in 6 bytes with n 3, hence
    // length 3 but 7 bytes. A lone surrogate has no UTF-8 form, so it goes out as U+FFFD and comes
    // back as that.
    struct Case {
        const char* name;
        bool hasText;
        std::u16string text;
        int n;
        int lengthMeanwhile;   // GetLength between the two calls
        std::string buffer;    // the local form handed out
        std::size_t size;      // bytes the caller may write (the buffer's 0 bytes included)
        std::u16string after;  // the text after ReleaseAnsiBuffer of the untouched buffer
    } cases[] = {
            {"no text, 0", false, u"", 0, 0, "", 1, u""},
            {"no text, 5", false, u"", 5, 5, "", 6, u""},
            {"negative", true, u"ab", -3, 2, "ab", 3, u"ab"},
            {"shorter", true, u"abc", 10, 10, "abc", 11, u"abc"},
            {"equal", true, u"abcd", 4, 4, "abcd", 5, u"abcd"},
            {"longer", true, u"abcdef", 2, 6, "abcdef", 7, u"abcdef"},
            {"wider than units", true, kanji, 3, 3, "\xE6\x97\xA5\xE6\x9C\xAC", 7, kanji},
            {"escaped bytes", true, escaped, 1, 3, "\xFF\x61\x80", 4, escaped},
            {"lone surrogate", true, lone, 8, 8, "a\xEF\xBF\xBD\x62", 9, u"a\uFFFDb"},
            {"pair", true, pair, 0, 2, "\xF0\x9F\x98\x80", 5, pair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KString s = c.hasText ? KString(std::u16string_view(c.text)) : KString();
        char* buffer = s.GetAnsiBuffer(c.n);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(c.lengthMeanwhile, s.GetLength());
        EXPECT_EQ(c.buffer, std::string(buffer));
        // Zeros behind the text up to the end the caller may write, and one more.
        for (std::size_t i = c.buffer.size(); i <= c.size; ++i)
            EXPECT_EQ(0, buffer[i]) << i;
        s.ReleaseAnsiBuffer();
        EXPECT_EQ(c.after, s.View());
        EXPECT_EQ(static_cast<int>(c.after.size()), s.GetLength());
        EXPECT_TRUE(s.HasText());
        EXPECT_EQ(c.buffer, std::string(buffer));  // the buffer stays as it was filled
    }
}

TEST(KString, AnsiBufferTakesWhatTheCallerWrote)
{
    struct Case {
        const char* written;
        std::u16string text;
    } cases[] = {
            {"/tmp/folder", u"/tmp/folder"},
            {"caf\xC3\xA9", u"caf\u00e9"},
            {"\xC3(", {0xDCC3, u'('}},  // not UTF-8: the byte is kept
            {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        KString s("previous text");
        // 15 gives at least 16 bytes, so the memset stays inside the buffer and also wipes the 13
        // bytes of the previous text. The memcpy brings no terminator; the zeros left behind it
        // end the text.
        char* buffer = s.GetAnsiBuffer(15);
        std::memset(buffer, 0, 16);
        std::memcpy(buffer, c.written, std::strlen(c.written));
        s.ReleaseAnsiBuffer();
        EXPECT_EQ(c.text, s.View());
        EXPECT_EQ(static_cast<int>(c.text.size()), s.GetLength());
    }
    // A caller that fills every byte it may write, terminator included, is
    // still read only as far as the buffer goes.
    KString full;
    char* buffer = full.GetAnsiBuffer(7);
    // For n 7 the caller may write n + 1 bytes, so all 8 become text, one more than was asked for.
    std::memset(buffer, 'x', 8);
    full.ReleaseAnsiBuffer();
    EXPECT_EQ(u"xxxxxxxx", full.View());
    // Without a buffer there is nothing to take.
    KString untouched("abc");
    untouched.ReleaseAnsiBuffer();
    EXPECT_EQ(u"abc", untouched.View());
}

TEST(KException, CarriesCodeAndMessage)
{
    try {
        throw KException(Result::CouldNotOpenFile, KString("cannot open"));
    } catch (const KException& e) {
        EXPECT_EQ(Result::CouldNotOpenFile, e.GetCode());
        EXPECT_EQ(u"cannot open", e.GetMessage().View());
    }
    // Without arguments the code is GeneralError and the message is a string with no text, not an
    // empty one.
    KException general;
    EXPECT_EQ(Result::GeneralError, general.GetCode());
    EXPECT_FALSE(general.GetMessage().HasText());
}

}  // namespace
