// The UTF-8 codec, checked against Python's codecs, and KString's UTF-8 and
// local forms built on it.
#include "foundation/KString.h"
#include "foundation/Utf8Codec.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/TestText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes four digits for each unit with no separator, so unpaired surrogates can be compared,
// printed and sent to Python as plain ASCII. The buffer is large enough because a char16_t needs
// at most four digits and the terminator.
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

// Takes two digits at a time, so "c3a9" gives the bytes C3 A9. A single digit left at the end is
// dropped.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One unit per input byte is room enough: a 4-byte sequence gives two units, and a malformed byte
// gives at most one. The returned count then cuts the buffer to what was written.
std::string DecodeHex(const std::string& bytes, bool escape)
{
    std::u16string units(bytes.size(), u'\0');
    units.resize(Utf8ToUtf16(units.data(), bytes.data(), bytes.size(), escape));
    return Hex16(units);
}

// Utf8Length sizes the buffer before the encoder fills it, so both must be given the same escape
// flag. The unit DC80 takes one byte with escapes and three, as U+FFFD, without. The check
// compares the predicted count with the written one.
std::string EncodeHex(std::u16string_view units, bool escape)
{
    std::string bytes(Utf8Length(units.data(), units.size(), escape), '\0');
    EXPECT_EQ(bytes.size(), Utf16ToUtf8(bytes.data(), units.data(), units.size(), escape));
    return qlntest::Hex(bytes);
}

// Runs python3 with a script over one input line per case and returns its
// output lines.
std::vector<std::string> PythonLines(const std::string& script, const std::vector<std::string>& lines)
{
    // Each case ends in a newline because the scripts read line by line and print one line for
    // each.
    std::string input;
    for (const std::string& line : lines)
        input += line + '\n';
    const qlntest::ToolRun run = qlntest::RunPython(script, {}, input);
    // A failed run is only recorded here and the function still returns. The callers therefore
    // assert the number of lines before they index the result.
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
    // The fixed entries cover whole sequences of one to four bytes and the ways to break them:
    // stray continuation bytes (80), overlong forms (c0af, e08080, f08f8080), encoded surrogates
    // (eda080), values above U+10FFFF (f4908080), and sequences cut short by the end (e282) or by
    // another character (e28241).
    std::vector<std::string> corpus = {
            "41",       "c3a9",     "e282ac", "f09f9880", "f4808080", "efbfbd",       "c2a0",   "dfbf",     "e0a080",
            "a9",       "80",       "bf",     "c0af",     "c1bf",     "c2",           "e282",   "e28241",   "f09f98",
            "f09f9841", "eda080",   "edb080", "edbfbf",   "ed9fbf",   "e08080",       "e09f80", "f08f8080", "f0908080",
            "f4908080", "f5808080", "ff",     "fe",       "f8888080", "fc84808080",   "e2",     "41c3",     "c341",
            "f0",       "f4",       "ee8080", "efbfbf",   "e1808080", "6162e282ac63",
    };
    // The seed is fixed and the standard defines the output of mt19937, so a failing case comes
    // back on the next run.
    std::mt19937 rng(20240607);
    // These bytes sit at the borders of the decoder's ranges, such as 9F and A0, where the second
    // byte after E0 or ED changes from valid to invalid or back. Uniformly random bytes would
    // rarely combine them.
    const unsigned char interesting[] = {0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf,
                                         0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
    for (int i = 0; i < 400; ++i) {
        std::string bytes;
        int length = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k) {
            // About one byte in three is any value from 1 to 255; the others come from the border
            // list.
            unsigned char b = (rng() % 3 == 0) ? static_cast<unsigned char>(1 + rng() % 255)
                                               : interesting[rng() % sizeof interesting];
            bytes += static_cast<char>(b);
        }
        corpus.push_back(qlntest::Hex(bytes));
    }
    return corpus;
}

TEST(Utf8Codec, DecodingAgreesWithPython)
{
    QLN_REQUIRE_TOOLS("python3");
    // For each line the script prints the units of the replacing decoder and then those of the
    // escaping one. The bytes c341 give "fffd0041 dcc30041". Its surrogatepass is needed because
    // the escaped form holds unpaired surrogates, which Python's UTF-16 encoder would otherwise
    // refuse.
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
    // Stops the test here when lines are missing, as the loop reads expected by the index of the
    // corpus.
    ASSERT_EQ(expected.size(), corpus.size());
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        std::string bytes = Unhex(corpus[i]);
        // The strict form comes first and the escaping form second, in the order the script prints
        // them.
        std::string got = DecodeHex(bytes, false) + " " + DecodeHex(bytes, true);
        EXPECT_EQ(expected[i], got) << "bytes " << corpus[i];
    }
}

TEST(Utf8Codec, EncodingAgreesWithPython)
{
    QLN_REQUIRE_TOOLS("python3");
    // Two entries are easy to get wrong. In D83D D83D DE00 the first half is unpaired and only the
    // second joins DE00, giving efbfbd and then f09f9880. DCC3 DCA9 gives U+FFFD twice in the
    // strict form, but the bytes C3 A9 in the local form.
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
    // Values on both sides of each change in encoded length and of each surrogate range, so that
    // random strings form valid pairs as well as broken ones.
    const char16_t pool[] = {0x41,   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                             0xDC7F, 0xDC80, 0xDCFF, 0xDD00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF, 0x00E9};
    for (int i = 0; i < 300; ++i) {
        std::u16string units;
        int length = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < length; ++k)
            units += pool[rng() % (sizeof pool / sizeof pool[0])];
        cases.push_back(units);
    }
    // The units travel as hex digits because an unpaired surrogate has no UTF-8 form to write to
    // the script's input.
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
        // Strict output stands before local output, as in the script's print.
        std::string got = EncodeHex(cases[i], false) + " " + EncodeHex(cases[i], true);
        EXPECT_EQ(expected[i], got) << "units " << lines[i];
    }
}

TEST(Utf8Codec, KnownVectors)
{
    // Fixed expectations that need no outside tool. For well-formed text the strict and the local
    // conversions must agree in both directions, so each case goes through all four.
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
    // The literals are split before the "b" because a hex escape takes in every hex digit that
    // follows it, and b is one.
    EXPECT_STREQ("a\xEF\xBF\xBD"
                 "b",
                 lone.GetUtf8());
}

TEST(Utf8Codec, WellFormedUtf16PairsEverySurrogate)
{
    // A high half must be followed at once by a low half. In D83D D83D DE00 the first high half
    // meets another high half, so the text fails although its last two units are a pair.
    const struct {
        std::u16string units;
        bool wellFormed;
    } cases[] = {
            {u"", true},
            {u"a\u00e9\uFFFF", true},
            {u"\U0001F600", true},
            {std::u16string{char16_t(0xD83D)}, false},                    // high half at the end
            {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, false},  // halves in the wrong order
            {std::u16string{char16_t(0xD83D), u'x'}, false},              // high half before a character
            {std::u16string{char16_t(0xDCA9)}, false},                    // an escaped byte
            {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWellFormedUtf16(c.units), c.wellFormed) << Hex16(c.units);
}

TEST(Utf8Codec, LocalBytesRoundTrip)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        int length = static_cast<int>(rng() % 16);
        // Zero is left out because the KString is built from a C string, which would end there.
        // Every other byte value can occur, valid as UTF-8 or not.
        for (int k = 0; k < length; ++k)
            bytes += static_cast<char>(1 + rng() % 255);
        KString s(bytes.c_str());
        // A length of 0 occurs too, and a KString made from an empty C string must still report
        // that it has text.
        ASSERT_TRUE(s.HasText());
        ASSERT_EQ(bytes, s.GetAnsi()) << qlntest::Hex(bytes);
        ASSERT_EQ(bytes, KString(s).ToAnsi());
        ASSERT_EQ(Hex16(s.View()), Hex16(KString(s.GetAnsi()).View()));
        // The strict form may lose bytes, so it is not compared with the input. A lone A9 becomes
        // EF BF BD, and decoding and encoding that again must change nothing more.
        std::string strict = s.ToUtf8();
        ASSERT_EQ(strict, KString::FromUtf8(strict.c_str()).ToUtf8());
    }
}

}  // namespace
