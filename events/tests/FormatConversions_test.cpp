/*
 * Exercises three functions over printf-style texts: one lists a text's conversions or refuses the
 * text, one tells whether two texts ask for the same arguments, and one rewrites %hs as %s. The
 * first three tests walk tables of literals, the last runs the parser and the comparison over the
 * real text table. EXPECT does not end a test, so one run reports every failing row.
 */
#include "events/texts/FormatConversions.h"
#include "events/texts/TextTable.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatConversions, ParsesConversions)
{
    // A conversion ends at its type letter, so "%fX" yields "%f" and the X is plain text; "%%"
    // yields nothing.
    const struct {
        const char* text;
        bool valid;
        std::vector<std::string> conversions;
    } cases[] = {
            {"plain text", true, {}},
            {"100%% done", true, {}},
            {"Starting write process on %hs at %hs", true, {"%hs", "%hs"}},
            {"Starting erase process on %hs at %fX", true, {"%hs", "%f"}},
            {"%04d|%-8.3s|%*d|%lld|%2$s|%zu", true, {"%04d", "%-8.3s", "%*d", "%lld", "%2$s", "%zu"}},
            {"%s%s%n", false, {}},
            {"%hhn", false, {}},
            {"ends in %", false, {}},
            {"%.", false, {}},
            {"%y unknown", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        EXPECT_EQ(ParseFormatConversions(c.text, &found), c.valid) << c.text;
        // For a refused text only the return value is checked, not what found holds.
        if (c.valid) {
            EXPECT_EQ(found, c.conversions) << c.text;
        }
    }
}

TEST(FormatConversions, ReplacementMustAskForTheSameArguments)
{
    // The rows below rely on this text asking for exactly two %hs.
    const char* builtIn = TextTable::Find(501);  // "Starting write process on %hs at %hs"
    const struct {
        const char* candidate;
        bool accepted;
    } cases[] = {
            {"Schreibvorgang auf %hs mit %hs", true},
            {"Schreibvorgang auf %hs mit %hs: 100%%", true},
            {"Schreibvorgang auf %hs", false},  // one argument fewer
            {"%hs %hs %hs", false},             // one more
            {"%s at %s", false},                // written differently
            {"%d at %hs", false},               // another type
            {"%hs at %hs%n", false},            // writes through a pointer
            {"%2$hs at %1$hs", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameFormatConversions(c.candidate, builtIn), c.accepted) << c.candidate;
    }
    EXPECT_TRUE(SameFormatConversions("Nicht erlaubt", "Not allowed"));
    EXPECT_FALSE(SameFormatConversions("Nicht %s erlaubt", "Not allowed"));
}

TEST(FormatConversions, NarrowFormat)
{
    // Only the h of %hs goes, with flags, width and precision kept: "%-10.3hs" becomes "%-10.3s".
    // In "100%%hs" the percent signs pair up, so hs is plain text.
    const struct {
        const char* text;
        const char* format;
    } cases[] = {
            {"Starting write process on %hs at %hs", "Starting write process on %s at %s"},
            {"%-10.3hs|%hhd|%hd|%ls|%s|100%%hs", "%-10.3s|%hhd|%hd|%ls|%s|100%%hs"},
            {"%hs%n", "%hs%n"},  // refused texts stay as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToNarrowFormat(c.text), c.format) << c.text;
    }
}

TEST(FormatConversions, EveryBuiltInTextIsWellFormed)
{
    for (const auto& entry : TextTable::Entries()) {
        std::vector<std::string> found;
        EXPECT_TRUE(ParseFormatConversions(entry.text, &found)) << entry.id;
        // An entry failing here would reject even an identical replacement.
        EXPECT_TRUE(SameFormatConversions(entry.text, entry.text)) << entry.id;
    }
}

}  // namespace
