// Texts and times of ISO 9660 structures read back from a disc: the edge
// cases of identifiers, names that must not reach the tree as they stand,
// and recording dates with their GMT offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filesystems/import/ISORecordText.h"

namespace {

using namespace FileSys::ISOLib;

TEST(ISORecordTextTest, FileIdentifiers)
{
    struct Case {
        std::string id;
        bool joliet;
        std::u16string name;
    } cases[] = {
            {"README.TXT;1", false, u"README.TXT"},
            {"README.TXT", false, u"README.TXT"},            // no version: taken whole
            {"NOEXT.;1", false, u"NOEXT."},                  // the separator stays
            {"A;B;2", false, u"A;B"},                        // only the last ';' is the version
            {"name;with;semis", false, u"name;with;semis"},  // a version is digits
            {"DOT.;32767", false, u"DOT."},
            {"TRAIL;", false, u"TRAIL;"},
            {"Gr\xC3\xBC\xC3\x9F"
             "e",
             false, u"Grüße"},  // 8-bit names are UTF-8
            {std::string("\0a\0.\0t\0x\0t\0;\0001", 14), true, u"a.txt"},
            {std::string("\0a\0b\0c", 5), true, u"ab"},  // an odd length loses its last byte
            {std::string("\xD8\x3D\xDE\x00", 4), true, u"\U0001F600"},
            // Units that stand for raw bytes of local names do not come
            // from a disc: a lone surrogate is U+FFFD.
            {std::string("\xDC\x80\0a\xDC\xE2", 6), true, u"\uFFFDa\uFFFD"},
            {std::string("\0a\xD8\x3D", 4), true, u"a\uFFFD"},
            {std::string("\xDE\x00\xD8\x3D\0;\0001", 8), true, u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const KString name =
                DecodeFileIdentifier(reinterpret_cast<const std::uint8_t*>(c.id.data()), c.id.size(), c.joliet);
        EXPECT_EQ(std::u16string(name.View()), c.name);
    }
}

TEST(ISORecordTextTest, NamesFromTheDiscAreMadeSafe)
{
    struct Case {
        std::u16string name;
        bool kept;
        std::u16string result;
    } cases[] = {
            {u"plain.txt", true, u"plain.txt"},
            {u"a/b", true, u"a_b"},
            {u"..\\..\\evil.txt", true, u".._.._evil.txt"},
            {std::u16string(u"nul\0x", 5), true, u"nul_x"},
            {u"tab\there", true, u"tab_here"},
            {u"...", true, u"..."},
            {u".", false, u"."},
            {u"..", false, u".."},
            {u"", false, u""},
    };
    for (const Case& c : cases) {
        KString name{std::u16string_view(c.name)};
        EXPECT_EQ(MakeSafeDiscName(name), c.kept) << name.ToUtf8();
        EXPECT_EQ(std::u16string(name.View()), c.result);
    }
}

TEST(ISORecordTextTest, DescriptorTexts)
{
    const std::uint8_t eight[8] = {' ', 'A', 0, 'B', ' ', ' ', 0, 0};
    EXPECT_EQ(std::u16string(DecodeDescriptorText(eight, 8, false).View()), u"A B");
    // UCS-2: 37-byte fields hold 18 characters; the odd byte is not read.
    std::uint8_t wide[37] = {};
    const char16_t text[] = u"Vol é";
    for (int i = 0; i < 5; ++i) {
        wide[2 * i] = static_cast<std::uint8_t>(text[i] >> 8);
        wide[2 * i + 1] = static_cast<std::uint8_t>(text[i]);
    }
    wide[36] = 'X';
    EXPECT_EQ(std::u16string(DecodeDescriptorText(wide, 37, true).View()), u"Vol é");
    const std::uint8_t lone[4] = {0, 'V', 0xDC, 0xC3};
    EXPECT_EQ(std::u16string(DecodeDescriptorText(lone, 4, true).View()), u"V\uFFFD");
    const std::uint8_t blanks[4] = {' ', ' ', ' ', ' '};
    EXPECT_TRUE(DecodeDescriptorText(blanks, 4, false).IsEmpty());
}

TEST(ISORecordTextTest, RecordingDatesWithTheirOffset)
{
    struct Case {
        const char* name;
        std::uint8_t date[7];
        std::int64_t time;  // -1: not valid
    } cases[] = {
            {"UTC", {111, 12, 13, 14, 15, 16, 0}, 1323785716},
            {"UTC+5:30 (offset 22)", {111, 12, 13, 19, 45, 16, 22}, 1323785716},
            {"UTC-5 (offset -20)", {111, 12, 13, 9, 15, 16, static_cast<std::uint8_t>(-20)}, 1323785716},
            {"offset out of range is ignored", {111, 12, 13, 14, 15, 16, 100}, 1323785716},
            {"month 13", {111, 13, 13, 14, 15, 16, 0}, -1},
            {"month 0 (not specified)", {0, 0, 0, 0, 0, 0, 0}, -1},
            {"day 32", {111, 12, 32, 14, 15, 16, 0}, -1},
            {"hour 24", {111, 12, 13, 24, 0, 0, 0}, -1},
            {"second 60", {111, 12, 13, 14, 15, 60, 0}, -1},
            {"year 2155", {255, 1, 1, 0, 0, 0, 0}, 5838048000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto time = RecordingTimeOf(c.date);
        EXPECT_EQ(time.value_or(-1), c.time);
    }
    EXPECT_EQ(kNoRecordingTime, 86400);  // 1970-01-02 00:00:00 UTC
}

TEST(ISORecordTextTest, LongFormDates)
{
    struct Case {
        const char* digits;
        std::int8_t offset;
        std::int64_t time;
    } cases[] = {
            {"2011121314151600", 0, 1323785716}, {"2011121319451600", 22, 1323785716},
            {"0000000000000000", 0, -1},  // not specified (ECMA-119 8.4.26.1)
            {"2011131314151600", 0, -1},         {"201112131415x600", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        std::uint8_t date[17];
        std::memcpy(date, c.digits, 16);
        date[16] = static_cast<std::uint8_t>(c.offset);
        EXPECT_EQ(LongDateTimeOf(date).value_or(-1), c.time);
    }
}

}  // namespace
