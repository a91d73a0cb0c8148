#include "foundation/KException.h"
#include "foundation/KString.h"
#include "testing/support/OutsideTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Hex16(std::u16string_view units)
{
    std::string out;
    char buf[8];
    for (char16_t u : units) {
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string DecodeHex(const std::string& bytes, bool escape)
{
    std::u16string units(bytes.size(), u'\0');
    units.resize(Utf8ToUtf16(units.data(), bytes.data(), bytes.size(), escape));
    return Hex16(units);
}

std::string EncodeHex(std::u16string_view units, bool escape)
{
    std::string bytes(Utf8Length(units.data(), units.size(), escape), '\0');
    EXPECT_EQ(bytes.size(), Utf16ToUtf8(bytes.data(), units.data(), units.size(), escape));
    return Hex(bytes);
}

// Runs python3 with a script over one input line per case and returns its
// output lines.
std::vector<std::string> PythonLines(const std::string& script, const std::vector<std::string>& lines)
{
    std::string input;
    for (const std::string& line : lines)
        input += line + '\n';
    const qlntest::ToolRun run = qlntest::RunPython(script, {}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out;
    std::istringstream result(run.out);
    for (std::string line; std::getline(result, line);)
        out.push_back(line);
    return out;
}

// Byte strings that exercise every branch of the decoder, then random ones
// drawn mostly from lead and continuation bytes.
std::vector<std::string> ByteCorpus()
{
    std::vector<std::string> corpus = {
            "41",       "c3a9",     "e282ac", "f09f9880", "f4808080", "efbfbd",       "c2a0",   "dfbf",     "e0a080",
            "a9",       "80",       "bf",     "c0af",     "c1bf",     "c2",           "e282",   "e28241",   "f09f98",
            "f09f9841", "eda080",   "edb080", "edbfbf",   "ed9fbf",   "e08080",       "e09f80", "f08f8080", "f0908080",
            "f4908080", "f5808080", "ff",     "fe",       "f8888080", "fc84808080",   "e2",     "41c3",     "c341",
            "f0",       "f4",       "ee8080", "efbfbf",   "e1808080", "6162e282ac63",
    };
    std::mt19937 rng(20240607);
    const unsigned char interesting[] = {0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf,
                                         0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
    for (int i = 0; i < 400; ++i) {
        std::string bytes;
        int length = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k) {
            unsigned char b = (rng() % 3 == 0) ? static_cast<unsigned char>(1 + rng() % 255)
                                               : interesting[rng() % sizeof interesting];
            bytes += static_cast<char>(b);
        }
        corpus.push_back(Hex(bytes));
    }
    return corpus;
}

TEST(Utf8Codec, DecodingAgreesWithPython)
{
    QLN_REQUIRE_TOOLS("python3");
    std::vector<std::string> corpus = ByteCorpus();
    const char* script =
            "import sys\n"
            "for line in sys.stdin:\n"
            "    b = bytes.fromhex(line.strip())\n"
            "    r = b.decode('utf-8', 'replace').encode('utf-16-le', 'surrogatepass')\n"
            "    e = b.decode('utf-8', 'surrogateescape').encode('utf-16-le', 'surrogatepass')\n"
            "    be = lambda x: ''.join('%04x' % int.from_bytes(x[i:i+2], 'little') for i in range(0, len(x), 2))\n"
            "    print(be(r), be(e))\n";
    std::vector<std::string> expected = PythonLines(script, corpus);
    ASSERT_EQ(expected.size(), corpus.size());
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        std::string bytes = Unhex(corpus[i]);
        std::string got = DecodeHex(bytes, false) + " " + DecodeHex(bytes, true);
        EXPECT_EQ(expected[i], got) << "bytes " << corpus[i];
    }
}

TEST(Utf8Codec, EncodingAgreesWithPython)
{
    QLN_REQUIRE_TOOLS("python3");
    std::vector<std::u16string> cases = {
            u"A",
            u"\u00e9\u20ac",
            u"\U0001F600",
            u"\U0010FFFF",
            u"\uFFFF",
            u"\u07FF\u0800",
            std::u16string(1, char16_t(0xD800)),
            std::u16string(1, char16_t(0xDC00)),
            std::u16string(1, char16_t(0xDC80)),
            std::u16string(1, char16_t(0xDCFF)),
            std::u16string(1, char16_t(0xDBFF)) + u"x",
            u"a" + std::u16string(1, char16_t(0xDFFF)),
            std::u16string{char16_t(0xDC00), char16_t(0xD800)},
            std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
            std::u16string{char16_t(0xDCC3), char16_t(0xDCA9)},
    };
    std::mt19937 rng(7);
    const char16_t pool[] = {0x41,   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                             0xDC7F, 0xDC80, 0xDCFF, 0xDD00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF, 0x00E9};
    for (int i = 0; i < 300; ++i) {
        std::u16string units;
        int length = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < length; ++k)
            units += pool[rng() % (sizeof pool / sizeof pool[0])];
        cases.push_back(units);
    }
    std::vector<std::string> lines;
    for (const std::u16string& units : cases)
        lines.push_back(Hex16(units));
    // Strict form: unpaired surrogates become U+FFFD. Local form: U+DC80..U+DCFF
    // give their byte back (surrogateescape), other unpaired ones U+FFFD.
    const char* script =
            "import sys, codecs\n"
            "def fffd(e):\n"
            "    return ('\\ufffd'.encode(), e.start + 1)\n"
            "def local(e):\n"
            "    c = ord(e.object[e.start])\n"
            "    return (bytes([c - 0xdc00]) if 0xdc80 <= c <= 0xdcff else '\\ufffd'.encode(), e.start + 1)\n"
            "codecs.register_error('fffd', fffd)\n"
            "codecs.register_error('local', local)\n"
            "for line in sys.stdin:\n"
            "    h = line.strip()\n"
            "    u = b''.join(int(h[i:i+4], 16).to_bytes(2, 'little') for i in range(0, len(h), 4))\n"
            "    s = u.decode('utf-16-le', 'surrogatepass')\n"
            "    print(s.encode('utf-8', 'fffd').hex(), s.encode('utf-8', 'local').hex())\n";
    std::vector<std::string> expected = PythonLines(script, lines);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string got = EncodeHex(cases[i], false) + " " + EncodeHex(cases[i], true);
        EXPECT_EQ(expected[i], got) << "units " << lines[i];
    }
}

TEST(Utf8Codec, KnownVectors)
{
    struct Case {
        std::u16string units;
        std::string utf8;
    } cases[] = {
            {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
            {u"\U0001F600", "\xF0\x9F\x98\x80"},  // above U+FFFF: one 4-byte sequence
            {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
            {u"\u007F\u0080\u07FF\u0800", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
    };
    for (const Case& c : cases) {
        KString s(std::u16string_view(c.units));
        EXPECT_EQ(c.utf8, s.GetUtf8());
        EXPECT_EQ(c.utf8, s.ToAnsi());
        EXPECT_EQ(Hex16(c.units), Hex16(KString::FromUtf8(c.utf8.c_str()).View()));
        EXPECT_EQ(Hex16(c.units), Hex16(KString(c.utf8.c_str()).View()));
    }
    // A lone continuation byte is not a character; the strict decoder gives
    // U+FFFD, the local form keeps the byte.
    EXPECT_EQ(u"\uFFFD", KString::FromUtf8("\xA9").View());
    EXPECT_EQ(std::u16string(1, char16_t(0xDCA9)), KString("\xA9").View());
    // An unpaired surrogate never reaches strict output.
    KString lone(std::u16string_view(u"a\xD800"
                                     "b"));
    EXPECT_STREQ("a\xEF\xBF\xBD"
                 "b",
                 lone.GetUtf8());
}

TEST(Utf8Codec, LocalBytesRoundTrip)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        int length = static_cast<int>(rng() % 16);
        for (int k = 0; k < length; ++k)
            bytes += static_cast<char>(1 + rng() % 255);
        KString s(bytes.c_str());
        ASSERT_TRUE(s.HasText());
        ASSERT_EQ(bytes, s.GetAnsi()) << Hex(bytes);
        ASSERT_EQ(bytes, KString(s).ToAnsi());
        ASSERT_EQ(Hex16(s.View()), Hex16(KString(s.GetAnsi()).View()));
        std::string strict = s.ToUtf8();
        ASSERT_EQ(strict, KString::FromUtf8(strict.c_str()).ToUtf8());
    }
}

// ---------------------------------------------------------------------------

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
    EXPECT_FALSE(empty < none);
    EXPECT_FALSE(none < empty);
    EXPECT_TRUE(none < KString("a"));
}

TEST(KString, IndexingAndExtraction)
{
    KString abc("abc");
    EXPECT_EQ(u"abc", abc.Left(-1).View());
    EXPECT_EQ(u"abc", abc.Right(100).View());
    EXPECT_EQ(u"bc", abc.Right(2).View());
    EXPECT_EQ(u"ab", abc.Left(2).View());
    KString mid = abc.Mid(5, 2);
    EXPECT_TRUE(mid.HasText());
    EXPECT_EQ(0, mid.GetLength());
    EXPECT_EQ(u"ab", abc.Mid(-3, 2).View());
    EXPECT_EQ(u"bc", abc.Mid(1).View());
    EXPECT_EQ(u"bc", abc.Mid(1, 50).View());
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
    EXPECT_EQ(10, copy.Truncate(10));
    EXPECT_EQ(u"abc", copy.View());
    EXPECT_EQ(1, copy.Truncate(1));
    EXPECT_EQ(u"a", copy.View());
}

TEST(KString, NegativeCountsNeverCorrupt)
{
    KString s("abcd");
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
    EXPECT_TRUE(KString("") == '\0');
    EXPECT_FALSE(KString() == '\0');
    EXPECT_TRUE(a == 'a');
    EXPECT_FALSE(KString("ab") == 'a');
    EXPECT_FALSE(a == '\xE9');

    KString s("xy");
    s += '\xE9';
    s += 'z';
    s += static_cast<const char*>(nullptr);
    s += "";
    s += KString();
    EXPECT_EQ(u"xyz", s.View());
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
    EXPECT_EQ(u"ab", KString("ab\0cd", 5).View());
    EXPECT_EQ(u"---", KString(3, u'-').View());
    EXPECT_TRUE(KString(0, u'-').HasText());
    EXPECT_EQ(u"ab", KString(u"abc", 2).View());

    // The cache lives until the next conversion on the same string.
    KString t(u"\u00e9");
    const char* ansi = t.GetAnsi();
    EXPECT_STREQ("\xC3\xA9", ansi);
    t = "x";
    EXPECT_STREQ("x", t.GetAnsi());
}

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
    KString cut = KString::FromFormat("%s\xE2\x82\xAC", longText.c_str());
    EXPECT_EQ(31998, cut.GetLength());
    EXPECT_EQ(u'a', cut.UnitAt(31997));
    std::string longer(40000, 'b');
    EXPECT_EQ(31999, KString::FromFormat("%s", longer.c_str()).GetLength());
}

TEST(KString, DiscPaths)
{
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
    EXPECT_FALSE(KString(("\\" + std::string(259, 'x')).c_str()).IsValidDiscPath());
    EXPECT_TRUE(KString(("\\" + std::string(258, 'x')).c_str()).IsValidDiscPath());

    KString parent, name;
    KString("\\dir\\file").SplitDiscPath(&parent, &name);
    EXPECT_EQ(u"\\dir", parent.View());
    EXPECT_EQ(u"file", name.View());
    KString("bare").SplitDiscPath(&parent, &name);
    EXPECT_EQ(u"bare", parent.View());
    EXPECT_EQ(u"bare", name.View());
    KString("\\top").SplitDiscPath(nullptr, &name);
    EXPECT_EQ(u"top", name.View());

    EXPECT_EQ(u"a", KString("\\a\\b").GetFirstComponent().View());
    EXPECT_EQ(u"a", KString("\\a").GetFirstComponent().View());
    EXPECT_EQ(u"a", KString("a\\b").GetFirstComponent().View());
    EXPECT_EQ(u"a", KString("a").GetFirstComponent().View());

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

TEST(KException, CarriesCodeAndMessage)
{
    try {
        throw KException(139, KString("cannot open"));
    } catch (const KException& e) {
        EXPECT_EQ(139, e.GetCode());
        EXPECT_EQ(u"cannot open", e.GetMessage().View());
    }
    KException general;
    EXPECT_EQ(4, general.GetCode());
    EXPECT_FALSE(general.GetMessage().HasText());
}

}  // namespace
