/*
 * Pins the built-in text table: its id order, its gaps, sample wordings, its encoding and its
 * match with the result codes. The tests reach the table by walking Entries() and by asking Find()
 * for single ids, and they share no state. Expected values are written out here, so adding or
 * removing a text means changing the count and the gap list together.
 */
#include "events/texts/TextTable.h"
#include "foundation/ResultCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TextTable, HoldsEveryTextInIdOrder)
{
    auto entries = TextTable::Entries();
    // The 481 texts of the original table and the three sense texts 294, 295
    // and 304 that the sense mapping gives by their T10 meaning.
    ASSERT_EQ(entries.size(), 484u);
    EXPECT_EQ(entries.front().id, 0);
    EXPECT_EQ(entries.back().id, 702);
    // Strictly less, so a duplicate id fails as well as a wrong order.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1].id, entries[i].id) << "at " << entries[i].id;
    }
}

TEST(TextTable, IdsWithoutText)
{
    // The gaps of the table, as ranges [first, last].
    const std::pair<int, int> gaps[] = {
            {14, 14},   {30, 100},  {125, 125}, {135, 135}, {184, 199}, {406, 409},
            {423, 423}, {477, 489}, {492, 499}, {509, 599}, {627, 629}, {691, 699},
    };
    // The ranges hold 219 ids; taken from the 703 ids 0 to 702 they leave the 484 entries counted
    // above.
    std::set<int> missing;
    for (auto [first, last] : gaps) {
        for (int id = first; id <= last; ++id) {
            missing.insert(id);
        }
    }
    // Starts below 0 and runs past 702, so ids outside the table must give null too.
    for (int id = -5; id <= 710; ++id) {
        bool expected = id >= 0 && id <= 702 && missing.count(id) == 0;
        EXPECT_EQ(TextTable::Find(id) != nullptr, expected) << "id " << id;
    }
}

TEST(TextTable, TextsAsWritten)
{
    // Compared byte for byte: the double blank in 6 and the trailing blank in 474 count.
    const struct {
        int id;
        const char* text;
    } cases[] = {
            {0, "No error occured"},
            {6, "Invalid device ID or device is not a CD  or DVD drive."},
            {25, "The text ID that has been passed in is unknown."},
            {138, "Operation aborted by user"},
            {139, "Could not open file \"%hs\" (file may be in use by other software.)"},
            {434, "llegal mode for this track"},
            {463, "Warning \u2013 background pre-scan detected medium error"},
            {474, "RDZ is full "},
            {502, "Starting erase process on %hs at %fX"},
            {613, "Process completed with %d error(s)."},
            {702, "The burned file differs from the source file."},
    };
    for (const auto& c : cases) {
        // Ends the test on a missing id, so the std::string below is never built from null.
        ASSERT_NE(TextTable::Find(c.id), nullptr) << c.id;
        EXPECT_STREQ(TextTable::Find(c.id), c.text) << c.id;
    }
    // The en dash is UTF-8, not the Windows-1252 byte 0x96.
    EXPECT_NE(std::string(TextTable::Find(463)).find("\xE2\x80\x93"), std::string::npos);
}

TEST(TextTable, EveryTextIsNonEmptyUtf8)
{
    for (const auto& entry : TextTable::Entries()) {
        std::string text = entry.text;
        EXPECT_FALSE(text.empty()) << entry.id;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, 0xE2 would be negative and pass as ASCII without this cast.
            auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                continue;
            }
            // The only multi-byte characters are three-byte sequences.
            ASSERT_EQ(byte & 0xF0, 0xE0) << entry.id;
            ASSERT_LT(i + 2, text.size()) << entry.id;
            EXPECT_EQ(static_cast<unsigned char>(text[i + 1]) & 0xC0, 0x80) << entry.id;
            EXPECT_EQ(static_cast<unsigned char>(text[i + 2]) & 0xC0, 0x80) << entry.id;
            // Skips the two continuation bytes; the loop's own step passes the lead byte.
            i += 2;
        }
    }
}

TEST(TextTable, EveryResultCodeHasATextAndEveryResultTextAName)
{
    // Result codes are the ids below 500; the ids above are log texts, dialog
    // labels and verification texts.
    std::set<int> codes;
    for (Result::Code code : Result::kAll) {
        EXPECT_NE(TextTable::Find(code), nullptr) << Result::Name(code);
        EXPECT_TRUE(codes.insert(code).second) << "duplicate " << code;
    }
    // The reverse direction: a text below 500 must have its code in kAll.
    for (const TextTableEntry& entry : TextTable::Entries()) {
        if (entry.id < 500) {
            EXPECT_TRUE(codes.count(entry.id)) << entry.id << " \"" << entry.text << "\" has no name";
        }
    }
    EXPECT_STREQ(Result::Name(Result::NotReady), "NotReady");
    // 14 is a gap of the table, so it has no name either.
    EXPECT_EQ(Result::Name(14), nullptr);
}

}  // namespace
