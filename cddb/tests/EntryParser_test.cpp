// The xmcd entry parser, its text operations, the match parameter of a table
// of contents and the client's error table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cddb/client/FreeDBError.h"
#include "cddb/parser/EntryParser.h"
#include "cddb/parser/TextOperations.h"
#include "cddb/records/MatchParam.h"

namespace {

std::vector<std::string> Lines(const char* text)
{
    std::vector<KString> lines;
    SplitLines(KString(text), &lines);
    std::vector<std::string> out;
    for (const KString& line : lines)
        out.push_back(line.ToUtf8());
    return out;
}

TEST(TextOperations, SplitLines)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(V{}, Lines(""));
    EXPECT_EQ((V{"a", "b"}), Lines("a\r\nb"));
    // A CR ends a line and the LF after it is dropped, so the second CR ends an empty line of its
    // own.
    EXPECT_EQ((V{"a", "", "b"}), Lines("a\r\n\r\nb"));
    EXPECT_EQ((V{"a", "b"}), Lines("a\nb\r\n"));
    EXPECT_EQ((V{"a", "b"}), Lines("a\rb"));
    EXPECT_EQ((V{"a", "b"}), Lines("a\n\n\nb"));  // line feeds after a break are dropped
    EXPECT_EQ((V{"", "a"}), Lines("\na"));
    EXPECT_EQ((V{
                      "210 x",
                      ".",
              }),
              Lines("210 x\r\n.\r\n"));
}

TEST(TextOperations, TrimBlanksRemovesBlanksThenTabs)
{
    // The blank pass takes the two in front and is stopped by the TAB behind. The TAB pass then
    // clears both ends and bares the blank after x, which stays.
    EXPECT_EQ(KString("x "), TrimBlanks(KString("  \t\tx \t")));  // one pass each
    EXPECT_EQ(KString(" x"), TrimBlanks(KString("\t x")));        // blanks go before TABs
    EXPECT_EQ(KString(""), TrimBlanks(KString(" \t ")));
}

TEST(TextOperations, DecodeEscapes)
{
    struct Case {
        const char* in;
        const char* out;
        int found;
    };
    // The text is read once from left to right, and a decoded backslash is not looked at again:
    // two backslashes and a t become one backslash and the letter t, not a TAB. An unknown escape
    // or a single backslash at the end is kept and not counted.
    const Case cases[] = {
            {"a\\tb", "a\tb", 1},   {"a\\\\tb", "a\\tb", 1},  {"x\\ny", "x\ny", 1},
            {"\\\\\\n", "\\\n", 2}, {"plain", "plain", 0},    {"end\\", "end\\", 0},
            {"\\q", "\\q", 0},      {"\\\\n\\t", "\\n\t", 2}, {"{%#$uesNL$#%}", "{%#$uesNL$#%}", 0},
    };
    for (const Case& c : cases) {
        KString text(c.in);
        EXPECT_EQ(c.found, DecodeEscapes(text)) << c.in;
        EXPECT_EQ(KString(c.out), text) << c.in;
    }
}

TEST(TextOperations, SplitArtistTitleAndAppend)
{
    KString title;
    KString artist;
    // The first " / " separates artist from title; a later one stays in the title.
    EXPECT_TRUE(SplitArtistTitle(KString("Artist / Album / Part"), &title, &artist));
    EXPECT_EQ(KString("Artist"), artist);
    EXPECT_EQ(KString("Album / Part"), title);
    // A slash without blanks around it separates nothing. Both outputs are still written: the
    // whole text goes to the title, and the artist left from the call above is emptied.
    EXPECT_FALSE(SplitArtistTitle(KString("AC/DC"), &title, &artist));
    EXPECT_EQ(KString(""), artist);
    EXPECT_EQ(KString("AC/DC"), title);
    EXPECT_FALSE(SplitArtistTitle(KString(""), &title, &artist));
    EXPECT_TRUE(title.IsEmpty() && artist.IsEmpty());

    KString target;
    AppendWithBlank(target, KString("a"));
    AppendWithBlank(target, KString("b"));
    EXPECT_EQ(KString("a b"), target);
}

TEST(TextOperations, ReadDecimalLikePercentD)
{
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Reading skips blanks in front, takes a sign and stops at the first character that is no
    // digit. A number outside 32 bits fails and does not wrap: 2147483647 is read, 2147483648 is
    // not.
    const Case cases[] = {
            {"2520", true, 2520},
            {"  42 seconds", true, 42},
            {"-7", true, -7},
            {"+9x", true, 9},
            {"", false, 0},
            {"x1", false, 0},
            {"2147483647", true, 2147483647},
            {"2147483648", false, 0},
            {"-2147483648", true, INT32_MIN},
            {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(c.ok, ReadDecimal(KString(c.text), &value)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
}

// The entry of a read answer: status line, lines, closing ".".
DiscEntry Parse(const std::string& lines)
{
    DiscEntry entry;
    // The last of the lines must end with its own line break, or the closing "." would not stand
    // on a line by itself. An FDBException passes through to the caller, which is how ParseError
    // gets its code.
    EXPECT_TRUE(ParseEntry(
            KString::FromUtf8(("210 rock 0c07ce02 CD database entry follows\r\n" + lines + ".\r\n").c_str()), &entry));
    return entry;
}

// The client's error code that parsing lines raises, 0 when none.
int ParseError(const std::string& lines)
{
    try {
        Parse(lines);
    } catch (const FDBException& e) {
        return e.Code();
    }
    return 0;
}

// One offset follows a TAB, the other two blanks; the bare "#" is no number and so ends the list.
const std::string kTwoTracks = "# Track frame offsets:\r\n#\t150\r\n#  21052\r\n#\r\n";

TEST(EntryParser, ReadsEveryField)
{
    const DiscEntry entry = Parse(
            "# xmcd\r\n#\r\n" + kTwoTracks +
            "# Disc length: 2000 seconds\r\n#\r\n# Revision: 12\r\n# Submitted via: ExampleRipper 2.0\r\n#\r\n"
            "DISCID=0c07ce02,0c07ce03\r\nDTITLE=The Artist / The Album\r\nDYEAR=1987\r\nDGENRE=Progressive Rock\r\n"
            "TTITLE0=Opening\r\nTTITLE1=Guest Singer / Closing\r\nEXTD=Recorded live\r\nEXTT0=\r\nEXTT1=Bonus\r\n"
            "PLAYORDER=\r\n");
    EXPECT_EQ(KString("rock"), entry.category);
    EXPECT_EQ(KString("0c07ce02"), entry.discId);
    EXPECT_EQ(KString("The Artist"), entry.artist);
    EXPECT_EQ(KString("The Album"), entry.title);
    EXPECT_EQ(2000, entry.discLength);
    EXPECT_EQ(12, entry.revision);
    EXPECT_EQ(1987, entry.year);
    EXPECT_EQ(KString("ExampleRipper 2.0"), entry.submittedVia);
    EXPECT_EQ(KString("Progressive Rock"), entry.genre);
    EXPECT_EQ(KString("Recorded live"), entry.extendedInfo);
    // The offset list alone sets the number of tracks; TTITLE and EXTT lines fill in tracks that
    // exist.
    ASSERT_EQ(2u, entry.tracks.size());
    EXPECT_EQ(150, entry.tracks[0].frameOffset);
    EXPECT_EQ(21052, entry.tracks[1].frameOffset);
    EXPECT_EQ(KString("The Artist"), entry.tracks[0].artist);  // the disc artist
    EXPECT_EQ(KString("Opening"), entry.tracks[0].title);
    EXPECT_EQ(KString("Guest Singer"), entry.tracks[1].artist);
    EXPECT_EQ(KString("Closing"), entry.tracks[1].title);
    EXPECT_EQ(KString("Bonus"), entry.tracks[1].extendedInfo);
}

TEST(EntryParser, ContinuationLinesAreJoinedAsTheyAre)
{
    // xmcd: a value too long for one line goes on in the next line with the
    // same keyword, anywhere, even inside a word; the title is split into
    // artist and title only after joining.
    const DiscEntry entry =
            Parse(kTwoTracks + "DTITLE=A / B\r\nDTITLE=C\r\nDGENRE=Sympho\r\nDGENRE=nic Rock\r\n"
                               "TTITLE1=Symphony No. \r\nTTITLE1=5 / Allegro\r\nEXTD=Line one\\n\r\nEXTD=Line two\r\n"
                               "EXTT0=split \\\r\nEXTT0=t escape\r\n");
    EXPECT_EQ(KString("A"), entry.artist);
    EXPECT_EQ(KString("BC"), entry.title);
    EXPECT_EQ(KString("Symphonic Rock"), entry.genre);
    // The blank after "No." ends its line but lies in the middle of the joined value. It survives
    // because values are trimmed after joining, not line by line.
    EXPECT_EQ(KString("Symphony No. 5"), entry.tracks[1].artist);
    EXPECT_EQ(KString("Allegro"), entry.tracks[1].title);
    EXPECT_EQ(KString("Line one\nLine two"), entry.extendedInfo);
    // The backslash ends one line and its t begins the next. They make a TAB only because decoding
    // comes after joining.
    EXPECT_EQ(KString("split \t escape"), entry.tracks[0].extendedInfo);
}

TEST(EntryParser, ValuesAreTrimmedThenDecoded)
{
    const DiscEntry entry = Parse(kTwoTracks + "DTITLE=  Album  \r\nTTITLE0=\\tIndented\r\nTTITLE1=a\\\\tb\r\n");
    EXPECT_EQ(KString(""), entry.artist);
    EXPECT_EQ(KString("Album"), entry.title);
    // Decoding first would put a real TAB in front, and trimming would then remove it.
    EXPECT_EQ(KString("\tIndented"), entry.tracks[0].title);
    EXPECT_EQ(KString("a\\tb"), entry.tracks[1].title);
    EXPECT_EQ(KString(""), entry.tracks[0].artist);  // no disc artist to take over
}

TEST(EntryParser, SmallFields)
{
    // The id in the status line does not stand in for a DISCID value of the wrong length.
    EXPECT_EQ(KString(""), Parse("DISCID=0c07ce0\r\n").discId);  // seven characters
    EXPECT_EQ(KString("0c07ce02"), Parse("DISCID= 0c07ce02 \r\n").discId);
    // An empty year reads as 0, while a year that is a word raises an error (see
    // MalformedLinesAreIllegalAnswers).
    EXPECT_EQ(0, Parse("DYEAR=\r\n").year);
    EXPECT_EQ(2003, Parse("DYEAR= 2003\r\n").year);
    EXPECT_EQ(2520, Parse("# Disc length:  2520 secs\r\n").discLength);
    // Repeated comment lines are joined with a blank, unlike the values of repeated keywords.
    EXPECT_EQ(KString("a b"), Parse("# Submitted via: a\r\n# Submitted via: b\r\n").submittedVia);
    // Comments other than those read are skipped, and so are unknown lines.
    const DiscEntry entry = Parse("# Disc length is unknown\r\nFOO=bar\r\n\r\nDTITLE=X / Y\r\n");
    // Without the colon this is an ordinary comment, so the missing number is no error.
    EXPECT_EQ(0, entry.discLength);
    EXPECT_EQ(KString("Y"), entry.title);
}

TEST(EntryParser, OffsetListEndsAtTheFirstLineThatIsNoNumber)
{
    // The disc length line closes the list for good: the 450 after it is a plain comment and adds
    // no third track.
    const DiscEntry entry = Parse("# Track frame offsets:\r\n#\t150\r\n#\t300\r\n# Disc length: 60\r\n#\t450\r\n");
    ASSERT_EQ(2u, entry.tracks.size());
    EXPECT_EQ(60, entry.discLength);
}

TEST(EntryParser, MalformedLinesAreIllegalAnswers)
{
    std::string offsets99 = "# Track frame offsets:\r\n";
    for (int i = 0; i < 99; ++i)
        offsets99 += "#\t" + std::to_string(150 + i * 1000) + "\r\n";
    // Track numbers count from 0 and must lie below the number of offsets read, so two offsets
    // allow 0 and 1 but neither 2 nor -1. Numbers that are missing or exceed 32 bits are refused
    // as well.
    const std::vector<std::string> cases = {
            "TTITLE0=No tracks\r\n",
            "EXTT0=No tracks\r\n",
            kTwoTracks + "TTITLE2=Third of two\r\n",
            kTwoTracks + "TTITLE-1=Negative\r\n",
            kTwoTracks + "TTITLE=No number\r\n",
            kTwoTracks + "TTITLE0 No equals\r\n",
            kTwoTracks + "TTITLE1x=Not a number\r\n",
            kTwoTracks + "TTITLE99999999999999999999=Huge\r\n",
            "DYEAR=nineteen\r\n",
            "# Disc length: seconds\r\n",
            "# Disc length: 99999999999\r\n",
            "# Revision:\r\n",
            offsets99 + "#\t999999\r\n",  // a hundredth track
    };
    for (const std::string& lines : cases)
        EXPECT_EQ(5, ParseError(lines)) << lines;
    // Ninety-nine offsets with 98 as the last track number are accepted, so in the last case above
    // it is the hundredth offset that fails.
    EXPECT_EQ(0, ParseError(offsets99 + "TTITLE98=Last\r\n"));
}

TEST(MatchParam, FromTheTableOfContents)
{
    EXPECT_EQ(nullptr, MakeCDTOCMatchParam({}));
    EXPECT_EQ(nullptr, MakeCDTOCMatchParam({149850}));  // a lead-out alone
    // These addresses count from 0, while the offsets include the 150 frames of the pregap: 20902
    // becomes 21052. The last address is the lead-out and makes no track.
    const auto param = MakeCDTOCMatchParam({0, 20902, 149850});
    ASSERT_NE(nullptr, param);
    EXPECT_EQ((std::vector<std::int32_t>{150, 21052}), param->frameOffsets);
    EXPECT_EQ(150000, param->leadOutOffset);
    EXPECT_EQ(2000, param->discLength);                                        // 33:20:00
    // The division by 75 rounds down: the lead-out is at 359849 + 150 = 359999 frames, which is
    // 4799 seconds and 74 frames.
    EXPECT_EQ(4799, MakeCDTOCMatchParam({0, 359925 - 150 + 74})->discLength);  // 79:59:74
}

TEST(FreeDBError, TextsCategoriesAndResultCodes)
{
    EXPECT_EQ(KString("Ok."), FreeDBErrorText(0));
    EXPECT_EQ(KString("Timeuot reached."), FreeDBErrorText(9));
    EXPECT_EQ(KString("Cancelled by user."), FreeDBErrorText(31));
    EXPECT_EQ(KString("Unknown error."), FreeDBErrorText(32));
    EXPECT_EQ(KString("Unknown error."), FreeDBErrorText(-1));
    // The index is the error code. Code 26, the answer to a query without a match, is the only one
    // in category 4.
    const int categories[] = {0, 2, 2, 3, 3, 3, 3, 3, 5, 5, 5, 2, 2, 5, 2, 2,
                              5, 2, 3, 5, 2, 2, 3, 3, 3, 5, 4, 3, 5, 3, 3, 3};
    for (int code = 0; code < 32; ++code)
        EXPECT_EQ(categories[code], FreeDBErrorCategory(code)) << code;
    EXPECT_EQ(5, FreeDBErrorCategory(99));
    const int results[] = {0, 177, 178, 179, 180, 181, 181};
    for (int category = 0; category < 7; ++category)
        EXPECT_EQ(results[category], CategoryToResultCode(category)) << category;
    FreeDBError error(29);
    EXPECT_EQ(3, error.Clone()->Category());
}

}  // namespace
