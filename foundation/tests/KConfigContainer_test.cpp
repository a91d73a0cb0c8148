/*
 * Tests a string-to-string store in its two outside forms, a binary block and an INI-like text
 * file. The block tests fix the byte layout, make the round trip and feed in damaged blocks, after
 * which the old entries must still be there. The text tests take the line helpers first, then the
 * loader on a table of small files, and last on 301 files whose entries are compared with what
 * Python's configparser reads. Deserialize replaces what the container holds, while LoadConfigFile
 * adds to it.
 */
#include "foundation/ByteOrder.h"
#include "foundation/KConfigContainer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using Entries = KConfigContainer::Entries;

// Serialize is called twice: with a null buffer it answers false but stores the size needed, and
// with a buffer of that size it writes the block.
std::vector<std::uint8_t> SerializeAll(const KConfigContainer& container)
{
    std::size_t size = 0;
    EXPECT_FALSE(container.Serialize(nullptr, &size));
    std::vector<std::uint8_t> block(size);
    EXPECT_TRUE(container.Serialize(block.data(), &size));
    EXPECT_EQ(size, block.size());
    return block;
}

TEST(KConfigContainer, SerializeVector)
{
    KConfigContainer container;
    EXPECT_TRUE(container.SetValue("a", "bc"));
    std::size_t size = 0;
    EXPECT_FALSE(container.Serialize(nullptr, &size));
    // 8 bytes of start header, 8 of sizes, 2 for "a" and its 0, 3 for "bc" and its 0, and 8 of end
    // header make 29.
    EXPECT_EQ(size, 29u);

    // The filler 0xAA shows whether a refused call wrote to the start of the buffer. One byte too
    // few gives false and a size of 0, unlike the null call, so the size needed can't be learned
    // from this failure.
    std::vector<std::uint8_t> block(29, 0xAA);
    size = 28;
    EXPECT_FALSE(container.Serialize(block.data(), &size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(block[0], 0xAA);

    size = 29;
    ASSERT_TRUE(container.Serialize(block.data(), &size));
    EXPECT_EQ(size, 29u);
    const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00,
                                                0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x63,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(block, expected);

    // An empty container is the two headers.
    KConfigContainer empty;
    EXPECT_EQ(SerializeAll(empty),
              std::vector<std::uint8_t>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(KConfigContainer, DeserializeRoundTripAndOrder)
{
    KConfigContainer source;
    source.SetValue("zeta", "last");
    source.SetValue("English.ID_0001", "Yes");
    source.SetValue("\xC3\xA9t\xC3\xA9", "UTF-8 \xE2\x82\xAC");  // sorts after ASCII (unsigned bytes)
    source.SetValue("Eng", "");                                  // a proper prefix first
    source.SetValue("zeta", "replaced");
    std::vector<std::uint8_t> block = SerializeAll(source);
    // Each entry adds 10 bytes to its key and value: two 4-byte sizes and two closing 0 bytes. The
    // 16 are the start and end headers, and the sum is 103. "zeta" was set twice but counts once,
    // with its later value.
    EXPECT_EQ(block.size(), 16u + (3 + 0 + 10) + (15 + 3 + 10) + (4 + 8 + 10) + (5 + 9 + 10));

    KConfigContainer copy;
    copy.SetValue("old", "gone");
    ASSERT_TRUE(copy.Deserialize(block.data(), block.size()));
    EXPECT_EQ(copy.GetEntries(), source.GetEntries());
    std::vector<std::string> keys;
    for (const auto& entry : copy.GetEntries())
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"Eng", "English.ID_0001", "zeta", "\xC3\xA9t\xC3\xA9"}));

    std::string value;
    EXPECT_TRUE(copy.GetValue("zeta", value));
    EXPECT_EQ(value, "replaced");
    EXPECT_FALSE(copy.GetValue("ZETA", value));
    EXPECT_FALSE(copy.GetValue("old", value));
    EXPECT_EQ(value, "replaced");
}

TEST(KConfigContainer, DeserializeRefusesBadBlocks)
{
    KConfigContainer source;
    source.SetValue("key", "value");
    source.SetValue("k2", "v2");
    const std::vector<std::uint8_t> good = SerializeAll(source);

    KConfigContainer target;
    target.SetValue("keep", "me");
    // A copy, not a reference, so that a change to the target would show against it.
    const Entries before = target.GetEntries();

    // Every proper prefix of a good block lacks its end header.
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(target.Deserialize(good.data(), n));
        EXPECT_EQ(target.GetEntries(), before);
    }

    // Overwrites one 4-byte word of a good block. Bytes 0 to 7 are the start header, 8 to 11 the
    // key size and 12 to 15 the value size of the first entry.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = good;
        if (at + 4 <= b.size())
            StoreLE32(b.data() + at, v);
        else
            ADD_FAILURE() << "the block ends before byte " << at + 4;
        return b;
    };
    // The last two sizes are near the largest signed 32-bit value, so a check that added them to a
    // position in 32 bits could overflow and let them pass.
    const std::vector<std::vector<std::uint8_t>> bad = {
            patched(0, 0),            // first word not -1
            patched(4, 0x7FFFFFFF),   // second word not -1
            patched(8, 0x80000000),   // negative key size
            patched(12, 0xFFFFFFFE),  // negative value size
            patched(8, 0x7FFFFFFF),   // key runs past the end
            patched(12, 0x7FFFFFF0),  // value runs past the end
    };
    for (const auto& block : bad) {
        EXPECT_FALSE(target.Deserialize(block.data(), block.size()));
        EXPECT_EQ(target.GetEntries(), before);
    }
    EXPECT_FALSE(target.Deserialize(nullptr, 100));

    // A field without its 0 byte is taken up to its size; the sizes still
    // advance the reading position.
    std::vector<std::uint8_t> block = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2,   0,   0,
                                       0,    3,    0,    0,    0,    'a',  'b',  'x',  0,   'y', 0,
                                       0,    0,    0,    5,    0,    0,    0,    'j',  'u', 'n', 'k'};
    // The value's three bytes are 'x', 0 and 'y', so it is cut to "x". The next key size is 0,
    // which ends the block although the value size beside it is 5, and the four bytes after that
    // are ignored.
    ASSERT_TRUE(target.Deserialize(block.data(), block.size()));
    EXPECT_EQ(target.GetEntries(), (Entries{{"ab", "x"}}));
}

TEST(KConfigContainer, TrimAndStripRules)
{
    // A text of blanks alone comes back unchanged and not empty, so an empty result can't be used
    // to spot a blank line.
    const std::pair<const char*, const char*> trims[] = {
            {"  a b \t", "a b"}, {"\tx", "x"}, {"", ""}, {" \t ", " \t "}, {"  ", "  "}, {"a", "a"},
    };
    for (const auto& [in, out] : trims)
        EXPECT_EQ(TrimConfigLine(in), out) << '"' << in << '"';

    // A '#' starts a comment unless a backslash stands right before it, and then only that
    // backslash is dropped: two backslashes and a '#' become one backslash and a '#'. Blanks
    // before a comment stay, as in "a=b ".
    const std::pair<const char*, const char*> strips[] = {
            {"a=b # c", "a=b "},
            {"#all", ""},
            {"100\\#percent=a\\#b", "100#percent=a#b"},
            {"\\#start", "#start"},
            {"\\\\#x", "\\#x"},
            {"a\\#\\#b#c", "a##b"},
            {"no comment", "no comment"},
            {"back\\slash", "back\\slash"},
    };
    for (const auto& [in, out] : strips)
        EXPECT_EQ(StripConfigComment(in), out) << '"' << in << '"';
}

// The result and the entries are checked apart, because a load that fails midway keeps what it has
// read up to then.
struct LoadCase {
    const char* name;
    std::string bytes;
    bool result;
    Entries entries;
};

TEST(LoadConfigFile, RulesTable)
{
    const std::string bom = "\xEF\xBB\xBF";
    // A line without '=' stops the load: "a=1" before it stays and "b=2" after it is not read. A
    // header without its closing bracket loses its last character, so "[de" gives section "d". A
    // line that begins with an escaped '#' gives no entry, while an escaped one further in is
    // kept. The length 13 in the nul row counts the 0 byte, at which the plain string constructor
    // would stop.
    const LoadCase cases[] = {
            {"bom and comment", bom + "[English]\nID_0001 = Yes  # comment\n", true, {{"English.ID_0001", "Yes"}}},
            {"escaped hash", "[S]\n100\\#percent=a\\#b\n", true, {{"S.100#percent", "a#b"}}},
            {"key before any section", "k=v\n[A]\nk=w\n", true, {{".k", "v"}, {"A.k", "w"}}},
            {"unclosed section", "[de\nx=1\n", true, {{"d.x", "1"}}},
            {"section text kept", "[ sp ]x\nk=v\n[]\ne=1\n[\nf=2\n", true, {{" sp .k", "v"}, {".e", "1"}, {".f", "2"}}},
            {"missing equals", "[A]\na=1\nbroken line\nb=2\n", false, {{"A.a", "1"}}},
            {"crlf",
             "[A]\r\nkey = value\r\n\r\nother=x  # c\r\nlast=end\r",
             true,
             {{"A.key", "value"}, {"A.other", "x"}, {"A.last", "end"}}},
            {"blank and tab lines", "[A]\n   \n\t\t\n \t \na=1\n", true, {{"A.a", "1"}}},
            {"escaped hash first", "[A]\n\\#not=a key\n", true, {}},
            {"first equals splits", "[A]\nk = a = b\n=v\n", true, {{"A.k", "a = b"}, {"A.", "v"}}},
            {"later entry replaces", "[A]\nk=1\nk=2\n[A]\nk=3\n", true, {{"A.k", "3"}}},
            {"bom only at start", "[A]\n" + bom + "k=1\n", true, {{"A." + bom + "k", "1"}}},
            {"long line whole",
             "[A]\nk=" + std::string(5000, 'v') + "\nj=1\n",
             true,
             {{"A.k", std::string(5000, 'v')}, {"A.j", "1"}}},
            {"non-utf8 bytes kept", "[\xE9t\xE9]\n\xFF=\xFE\n", true, {{"\xE9t\xE9.\xFF", "\xFE"}}},
            {"nul cuts the line", std::string("[A]\nk=v\0tail\n", 13), true, {{"A.k", "v"}}},
            {"empty file", "", true, {}},
            {"no final line feed", "[A]\nk=v", true, {{"A.k", "v"}}},
    };
    ScratchDir dir;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("lang.ini", c.bytes);
        KConfigContainer container;
        EXPECT_EQ(LoadConfigFile(container, path), c.result);
        EXPECT_EQ(container.GetEntries(), c.entries);
    }
}

TEST(LoadConfigFile, AddsToTheContainer)
{
    ScratchDir dir;
    KConfigContainer container;
    container.SetValue("A.k", "old");
    // Not in the loaded file, so it shows that other entries survive, while "A.k" shows that an
    // equal key is replaced.
    container.SetValue("Z.z", "kept");
    EXPECT_FALSE(LoadConfigFile(container, dir.Path("missing.ini")));
    EXPECT_TRUE(LoadConfigFile(container, dir.Write("a.ini", "[A]\nk=new\n")));
    EXPECT_EQ(container.GetEntries(), (Entries{{"A.k", "new"}, {"Z.z", "kept"}}));
    EXPECT_FALSE(LoadConfigFile(container, dir.Path("")));  // a folder
}

// Differential check against Python's configparser on files where both sets
// of rules agree: every line starts without blanks, comments follow a blank,
// values hold no '#', and a section comes first.
std::map<std::string, Entries> PythonParse(const std::vector<std::string>& paths)
{
    // The options bring configparser to the loader's rules: '=' as the one delimiter, so "C:\path"
    // can be a key; no interpolation, for "100%"; repeated sections and keys allowed; key case
    // kept; a byte order mark dropped. One run reads all the files and prints path, section.key
    // and value parted by tabs, as UTF-8 whatever the locale.
    const qlntest::ToolRun run =
            qlntest::RunPython("import configparser, sys\n"
                               "for path in sys.argv[1:]:\n"
                               "    cp = configparser.ConfigParser(delimiters=(\"=\",), comment_prefixes=(\"#\",),\n"
                               "        inline_comment_prefixes=(\"#\",), interpolation=None, strict=False,\n"
                               "        default_section=\"\\x01\")\n"
                               "    cp.optionxform = str\n"
                               "    cp.read(path, encoding=\"utf-8-sig\")\n"
                               "    for s in cp.sections():\n"
                               "        for k, v in cp.items(s, raw=True):\n"
                               "            sys.stdout.buffer.write((path + \"\\t\" + s + \".\" + k + \"\\t\" + v + "
                               "\"\\n\").encode())\n",
                               paths);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, Entries> result;
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string text = run.out.substr(start, end - start);
        std::size_t tab1 = text.find('\t');
        std::size_t tab2 = text.find('\t', tab1 + 1);
        result[text.substr(0, tab1)][text.substr(tab1 + 1, tab2 - tab1 - 1)] = text.substr(tab2 + 1);
    }
    return result;
}

std::string RandomConfigFile(std::mt19937& random)
{
    // Gives 0 to n - 1. The standard fixes the numbers that mt19937 yields but not those of its
    // distributions, so the plain remainder keeps a seed's files the same with each library.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The literal with \x9F is broken before its "e", which would otherwise be read as one more
    // digit of the hex escape.
    const std::vector<std::string> words = {"ID_0001",
                                            "Yes",
                                            "No",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            "a b",
                                            "x=y",
                                            "\xE4\xB8\x81",
                                            "Burn",
                                            "OK",
                                            "100%",
                                            "C:\\path",
                                            "[x]"};
    // For a key, draws again on "x=y", which would split at its own '=', and on "[x]", which would
    // be a section header. Values may hold both.
    auto word = [&](bool allowEquals) {
        std::string w;
        do
            w = words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))];
        while ((!allowEquals && (w.find('=') != std::string::npos || w[0] == '[')));
        return w;
    };
    std::string eol = pick(2) ? "\r\n" : "\n";
    std::string out = pick(3) == 0 ? "\xEF\xBB\xBF" : "";
    int lines = 1 + pick(25);
    // A header has to come first, since configparser raises an error on a key before any section.
    out += "[S" + std::to_string(pick(4)) + "]" + eol;
    // At most one draw a statement: the order of an expression's operands is
    // open, and a seed makes the same file whichever compiler built the test.
    for (int i = 0; i < lines; ++i) {
        switch (pick(8)) {
        case 0: {
            const int section = pick(4);
            out += "[Sec " + std::to_string(section) + "]" + (pick(2) ? "  # header comment" : "") + eol;
            break;
        }
        case 1:
            out += eol;
            break;
        case 2:
            out += "# comment = with equals" + eol;
            break;
        default: {
            std::string key = word(false);
            if (pick(2))
                key += std::to_string(pick(5));
            std::string value;
            if (pick(5) != 0) {
                value = word(true);
                if (pick(2))
                    value += " " + word(true);
            }
            std::string spaceBefore = pick(2) ? " " : "";
            std::string spaceAfter = pick(2) ? "  " : "";
            // The blank before '#' is needed: configparser takes an inline comment only after
            // whitespace.
            std::string comment = pick(3) == 0 ? " # note" : "";
            out += key + spaceBefore + "=" + spaceAfter + value + comment + (pick(2) ? "\t" : "") + eol;
        }
        }
    }
    return out;
}

TEST(LoadConfigFile, AgreesWithPythonConfigparser)
{
    QLN_REQUIRE_TOOLS("python3");
    ScratchDir dir;
    std::mt19937 random(20240607);
    std::vector<std::string> paths;
    std::vector<std::string> files;
    files.push_back("\xEF\xBB\xBF[English]\r\nID_0001 = Yes  # comment\r\nID_0002=No\r\n\r\n# full\r\n"
                    "[Deutsch]\r\nID_0001 = Ja\r\nID_0003 =  Gr\xC3\xBC\xC3\x9F"
                    "e  \r\n");
    for (int i = 0; i < 300; ++i)
        files.push_back(RandomConfigFile(random));
    for (std::size_t i = 0; i < files.size(); ++i)
        paths.push_back(dir.Write("f" + std::to_string(i) + ".ini", files[i]));

    std::map<std::string, Entries> python = PythonParse(paths);
    ASSERT_FALSE(python.empty()) << "python3 configparser gave no output";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(files[i]);
        KConfigContainer container;
        EXPECT_TRUE(LoadConfigFile(container, paths[i]));
        // For a file with headers but no entries Python prints nothing, so its path is not in the
        // map; operator[] then makes the empty set of entries that is expected.
        EXPECT_EQ(container.GetEntries(), python[paths[i]]);
    }
}

}  // namespace
