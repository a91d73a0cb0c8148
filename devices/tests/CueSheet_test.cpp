/*
 * Pins down the bytes of cue sheet entries, the rules for catalogue numbers and ISRCs, and the
 * order in which a sheet takes them. Entries are built alone or appended to a CueSheet, then
 * compared as raw bytes, eight per entry, through BytesOf and SheetBytes. A refusal arrives as a
 * KException; CodeOf turns it into a number, so a test can check the code and then that the entry
 * count did not move. Order matters: an MCN is accepted while the sheet is still empty, an ISRC
 * once the sheet holds an entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/CueSheet.h"
#include "devices/cd/RawCueEntry.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const CueSheetEntry& e) { return Bytes(e.GetBytes(), e.GetBytes() + 8); }

Bytes SheetBytes(const CueSheet& sheet) { return Bytes(sheet.GetData(), sheet.GetData() + sheet.GetDataSize()); }

// Gives 0 when f throws nothing. Exceptions other than KException pass through and fail the test.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KException& e) {
        return e.GetCode();
    }
    return 0;
}

TEST(CDCodes, Validators)
{
    // The empty text passes both checks, since it stands for "no code". An MCN is exactly 13
    // digits. An ISRC is 12 characters: two capital letters, three capitals or digits, then seven
    // digits, so US1231234567 passes and U11231234567 does not.
    struct Case {
        const char* text;
        bool mcn;
        bool isrc;
    } cases[] = {
            {"", true, true},
            {"0123456789012", true, false},
            {"012345678901", false, false},
            {"01234567890123", false, false},
            {"012345678901A", false, false},
            {"USABC1234567", false, true},
            {"US1231234567", false, true},
            {"U11231234567", false, false},
            {"USABC123456A", false, false},
            {"USABC123456", false, false},
            {"usabc1234567", false, false},
            {"USAB-1234567", false, false},
            {"USABC12345678", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidMCN(KString(c.text)), c.mcn) << c.text;
        EXPECT_EQ(IsValidISRC(KString(c.text)), c.isrc) << c.text;
    }
    // Full-width digits are not digits.
    EXPECT_FALSE(IsValidMCN(KString(u"\uFF10123456789012")));
}

TEST(CueSheetEntry, PositionEntryLayout)
{
    // Control bits go in the high half of byte 0 and the entry kind in the low half: 4 and 1 give
    // 0x41. Minute, second and frame fill bytes 5 to 7.
    CueSheetEntry e(0x4, 1, 1, 0x10, 0);
    e.SetMSF(MSF(0, 2, 0));
    EXPECT_EQ(BytesOf(e), (Bytes{0x41, 0x01, 0x01, 0x10, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_TRUE(e.IsPositionEntry());
    EXPECT_FALSE(e.IsMCNEntry());
    EXPECT_EQ(e.GetCTL(), 4);
    EXPECT_EQ(e.GetDataForm(), 0x10);
    EXPECT_EQ(e.ToText(), u"1\t1\t 0:2:0");

    // 0xB is 8 + 2 + 1, one bit per flag. In byte 3 the form 0x7F is cut to 0x3F and sub-channel
    // form 3 adds 0xC0, which gives 0xFF.
    CueSheetEntry flags(0xB, 0xAA, 1, 0x7F, 3);  // four channel, copy, pre-emphasis
    flags.SetSCMS(true);
    EXPECT_EQ(BytesOf(flags)[0], 0xB1);
    EXPECT_EQ(BytesOf(flags)[3], 0xFF);  // form masked to six bits, sub-channel form 3
    EXPECT_EQ(flags.GetSubchannelForm(), 3);
    // The flag getters return 1, not the raw bit; four channel is bit value 8 in the control
    // nibble.
    EXPECT_EQ(flags.IsFourChannel(), 1);
    EXPECT_EQ(flags.IsCopyPermitted(), 1);
    EXPECT_EQ(flags.HasPreEmphasis(), 1);
    EXPECT_EQ(flags.HasSCMS(), 1);
    EXPECT_EQ(CueSheetEntry(0, 1, 1, 0, 0).IsFourChannel(), 0);
    EXPECT_EQ(CueSheetEntry().ToText(), u"");
    static_assert(sizeof(CueSheetEntry) == 8);
}

TEST(CueSheetEntry, HostDataByForm)
{
    // A form that needs no host data by itself, such as 0x01 or 0x34, still does once the
    // sub-channel form is not zero.
    struct Case {
        uint8_t form, sub;
        bool host;
    } cases[] = {
            {0x00, 0, true},  {0x01, 0, false}, {0x01, 1, true}, {0x10, 0, true}, {0x14, 0, false},
            {0x24, 0, false}, {0x34, 0, false}, {0x34, 2, true}, {0x21, 0, true}, {0x12, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CueSheetEntry(0, 1, 1, c.form, c.sub).HasHostData(), c.host) << int(c.form) << "/" << int(c.sub);
}

TEST(CueSheet, MCNEntriesComeFirst)
{
    CueSheet sheet;
    // Thirteen digits take two entries: seven in the first, six and a closing zero byte in the
    // second.
    sheet.AddMCN(u"1234567890123");
    ASSERT_EQ(sheet.GetCount(), 2);
    EXPECT_EQ(BytesOf(*sheet.GetEntry(0)), (Bytes{0x02, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}));
    EXPECT_EQ(BytesOf(*sheet.GetEntry(1)), (Bytes{0x02, 0x38, 0x39, 0x30, 0x31, 0x32, 0x33, 0x00}));
    EXPECT_TRUE(sheet.GetEntry(0)->IsMCNEntry());
    EXPECT_EQ(sheet.GetEntry(0)->GetMCNText() + sheet.GetEntry(1)->GetMCNText(), u"1234567890123");
    EXPECT_EQ(sheet.GetEntry(2), nullptr);
    EXPECT_EQ(sheet.GetEntry(-1), nullptr);

    // Only on an empty sheet.
    EXPECT_EQ(CodeOf([&] { sheet.AddMCN(u"1234567890123"); }), Result::GeneralError);
    EXPECT_EQ(sheet.GetCount(), 2);

    CueSheet empty;
    // An empty MCN is no error and adds nothing.
    empty.AddMCN(u"");
    EXPECT_EQ(empty.GetCount(), 0);
}

// A code that is too long, too short or not digits is refused before
// anything is appended.
TEST(CueSheet, InvalidCodesAppendNothing)
{
    for (const char16_t* mcn : {u"12345678901234567890", u"123456789012", u"12345678901X3"}) {
        // A fresh sheet for each code, because a sheet with entries refuses any MCN with the same
        // result code.
        CueSheet sheet;
        EXPECT_EQ(CodeOf([&] { sheet.AddMCN(mcn); }), Result::GeneralError);
        EXPECT_EQ(sheet.GetCount(), 0);
    }
    CueSheet sheet;
    // AddISRC refuses an empty sheet with the same code, so an entry has to be there for the
    // refusals below to come from the text.
    sheet.Add(CueSheetEntry(0, 0, 0, 0x01, 0));
    for (const char16_t* isrc : {u"USABC123456", u"USABC12345678", u"USABC1234567890123", u"12ABC1234567"}) {
        EXPECT_EQ(CodeOf([&] { sheet.AddISRC(0, 1, isrc); }), Result::GeneralError) << KString(isrc).GetAnsi();
        EXPECT_EQ(sheet.GetCount(), 1);
    }
    // The result code is shared by several refusals; the message shows that the length was the
    // reason.
    try {
        sheet.AddISRC(0, 1, u"USABC123");
        ADD_FAILURE();
    } catch (const KException& e) {
        EXPECT_EQ(e.GetMessage(), u"ISRC is too short");
    }
    // The entry constructor checks its own piece too: an entry carries six ISRC characters, and
    // five are refused.
    EXPECT_EQ(CodeOf([] { CueSheetEntry(0, 1, KString(u"ABCDE")); }), Result::GeneralError);
}

TEST(CueSheet, ISRCEntries)
{
    CueSheet sheet;
    EXPECT_EQ(CodeOf([&] { sheet.AddISRC(0, 3, u"USABC1234567"); }), Result::GeneralError);  // not on an empty sheet
    sheet.Add(CueSheetEntry(0, 0, 0, 0x01, 0));
    sheet.AddISRC(0, 3, u"");
    EXPECT_EQ(sheet.GetCount(), 1);
    // Twelve characters split into two entries of six, each after the kind (3) and the track
    // number.
    sheet.AddISRC(0, 3, u"USABC1234567");
    ASSERT_EQ(sheet.GetCount(), 3);
    EXPECT_EQ(BytesOf(*sheet.GetEntry(1)), (Bytes{0x03, 0x03, 0x55, 0x53, 0x41, 0x42, 0x43, 0x31}));
    EXPECT_EQ(BytesOf(*sheet.GetEntry(2)), (Bytes{0x03, 0x03, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}));
    EXPECT_TRUE(sheet.GetEntry(1)->IsISRCEntry());
    EXPECT_EQ(sheet.GetEntry(1)->GetISRCText() + sheet.GetEntry(2)->GetISRCText(), u"USABC1234567");
    // Control bits 2 and kind 3 share byte 0 as 0x23.
    sheet.AddISRC(0x2, 4, u"GBXYZ9876543");
    EXPECT_EQ(BytesOf(*sheet.GetEntry(3))[0], 0x23);
}

TEST(CueSheet, LeadInDataIsDecidedByTheFirstTrackZeroPositionEntry)
{
    // Position in the sheet does not matter, but order among track-zero entries does. In the
    // fourth case the first of them has no host data, so the later one with form 0x00 cannot
    // change the answer.
    struct Case {
        std::vector<CueSheetEntry> entries;
        bool expected;
    } cases[] = {
            {{CueSheetEntry(0, 0, 0, 0x01, 0)}, false},
            {{CueSheetEntry(0, 0, 0, 0x01, 1)}, true},
            {{CueSheetEntry(0, 1, 1, 0x00, 0), CueSheetEntry(0, 0, 0, 0x01, 1)}, true},
            {{CueSheetEntry(0, 1, 1, 0x00, 0), CueSheetEntry(0, 0, 0, 0x01, 0), CueSheetEntry(0, 0, 0, 0x00, 0)},
             false},
            {{CueSheetEntry(0, 1, 1, 0x00, 0)}, false},
            {{}, false},
    };
    for (const Case& c : cases) {
        CueSheet sheet;
        for (const CueSheetEntry& e : c.entries)
            sheet.Add(e);
        EXPECT_EQ(sheet.HasLeadInData(), c.expected);
    }
}

// A two-track audio disc as a disc-at-once sheet: MCN, lead-in, per track
// ISRC, pregap and index 1, lead-out.
TEST(CueSheet, AudioDiscSheetBytes)
{
    CueSheet sheet;
    sheet.AddMCN(u"0000000000000");
    sheet.Add(CueSheetEntry(0, 0, 0, 0x01, 0));
    sheet.AddISRC(0, 1, u"USABC1234567");
    CueSheetEntry pregap(0, 1, 0, 0x00, 0);
    sheet.Add(pregap);
    CueSheetEntry t1(0, 1, 1, 0x00, 0);
    t1.SetMSF(MSF(0, 2, 0));
    sheet.Add(t1);
    CueSheetEntry t2(2, 2, 1, 0x00, 0);
    // Times are stored in plain binary, not BCD: 4:10:33 becomes 04 0A 21.
    t2.SetMSF(MSF(4, 10, 33));
    sheet.Add(t2);
    CueSheetEntry leadOut(0, 0xAA, 1, 0x01, 0);
    leadOut.SetMSF(MSF(7, 0, 0));
    sheet.Add(leadOut);

    const Bytes expected = {
            0x02, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,  //
            0x02, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x00,  //
            0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // lead-in
            0x03, 0x01, 0x55, 0x53, 0x41, 0x42, 0x43, 0x31,  //
            0x03, 0x01, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,  //
            0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // track 1 pregap
            0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // track 1
            0x21, 0x02, 0x01, 0x00, 0x00, 0x04, 0x0A, 0x21,  // track 2, copy permitted
            0x01, 0xAA, 0x01, 0x01, 0x00, 0x07, 0x00, 0x00,  // lead-out
    };
    EXPECT_EQ(SheetBytes(sheet), expected);

    std::vector<KString> lines{u"first"};
    // Lines are appended after what the vector already holds, one per entry: 1 + 9 = 10. MCN and
    // ISRC entries give empty lines, which keeps line numbers in step with entries. The lead-out
    // track 0xAA prints as 170.
    sheet.ToTextLines(lines);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], u"first");
    EXPECT_EQ(lines[1], u"");
    EXPECT_EQ(lines[3], u"0\t0\t 0:0:0");
    EXPECT_EQ(lines[4], u"");
    EXPECT_EQ(lines[8], u"2\t1\t 4:10:33");
    EXPECT_EQ(lines[9], u"170\t1\t 7:0:0");
    sheet.Clear();
    EXPECT_EQ(sheet.GetCount(), 0);
    EXPECT_EQ(sheet.GetData(), nullptr);
}

TEST(RawCueEntry, Construction)
{
    const RawCueEntry zero;
    EXPECT_EQ(BytesOf(zero.entry), Bytes(8, 0));
    EXPECT_EQ(zero.sourceFlags, 0u);
    EXPECT_EQ(zero.unscrambled, 0);

    // FromEntry takes over the eight bytes and leaves the regenerate mask at zero.
    CueSheetEntry e(4, 2, 1, 0x10, 0);
    e.SetMSF(MSF(1, 2, 3));
    const RawCueEntry copied = RawCueEntry::FromEntry(e);
    EXPECT_EQ(BytesOf(copied.entry), BytesOf(e));
    EXPECT_EQ(copied.regenerateMask, 0u);

    // Sub-channel form 1 adds 0x40 to form 0x21, hence 0x61. The parts taken from the source and
    // the parts to regenerate are kept in separate masks, 0x06 and 0x08.
    const RawCueEntry built(4, 3, 1, 0x21, 1, kRawPartUserData | kRawPartSubHeader, kRawPartEdcEcc);
    EXPECT_EQ(BytesOf(built.entry), (Bytes{0x41, 0x03, 0x01, 0x61, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(built.sourceFlags, 0x06u);
    EXPECT_EQ(built.regenerateMask, 0x08u);
    EXPECT_EQ(built.unscrambled, 0);
}

}  // namespace
