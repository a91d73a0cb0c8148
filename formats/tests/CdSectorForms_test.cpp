// The CD sector forms, the MMC main data forms and the cue track types,
// each row against the standards' numbers written out here: ECMA-130
// (sections 14 and 16, Annex A for the EDC and parity, Annex B for the
// scrambled bytes), MMC SEND CUE SHEET (the data form byte) and the cue
// sheet keywords as cdrdao and bchunk read them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/cd/CueTrackTypes.h"
#include "formats/cd/SectorForms.h"

using namespace DrvLib;

namespace {

// The rows hold absolute offsets, so the sums the layout makes from its parts are checked against
// independent numbers. In Mode 1 the user data end at 16 + 2048 = 2064, where the EDC starts; P
// parity starts at 2076 and Q at 2076 + 172 = 2248, and its 104 bytes end at 2352. The trailer is
// all that follows the user data: 2352 - 2064 = 288.
TEST(CdSectorForms, EveryFormLaysOutTheEcma130Sector)
{
    const struct {
        SectorForm form;
        uint8_t mode;
        uint32_t userOffset, user, edcOffset, edcFirst, pOffset, qOffset, trailer;
    } kRows[] = {
            {SectorForm::Audio, 0, 0, 2352, 2352, 0, 2352, 2352, 0},
            {SectorForm::Mode0, 0, 16, 2336, 2352, 0, 2352, 2352, 0},
            {SectorForm::Mode1, 1, 16, 2048, 2064, 0, 2076, 2248, 288},
            {SectorForm::Mode2Formless, 2, 16, 2336, 2352, 0, 2352, 2352, 0},
            {SectorForm::Mode2Form1, 2, 24, 2048, 2072, 16, 2076, 2248, 280},
            {SectorForm::Mode2Form2, 2, 24, 2324, 2348, 16, 2352, 2352, 4},
    };
    // A form added to the library's table without a row here stops the test.
    ASSERT_EQ(std::size(kRows), std::size(kSectorForms));
    for (const auto& row : kRows) {
        const SectorFormLayout& layout = LayoutOf(row.form);
        SCOPED_TRACE(static_cast<int>(row.form));
        EXPECT_EQ(row.form, layout.form);
        EXPECT_EQ(2352u, layout.Size());
        EXPECT_EQ(row.userOffset, layout.UserOffset());
        EXPECT_EQ(row.user, layout.user);
        EXPECT_EQ(row.edcOffset, layout.EdcOffset());
        EXPECT_EQ(row.trailer, layout.TrailerBytes());
        // An audio sector has no header and so no mode byte; the 0 in its row is a filler.
        if (row.form != SectorForm::Audio) {
            EXPECT_EQ(row.mode, layout.mode);
        }
        // The edcFirst of a form without an EDC is a filler and is not compared. Where there is
        // one, it covers edcFirst up to the byte before itself: 0-2063 in Mode 1, but 16-2071 in
        // Mode 2 Form 1, which leaves out sync and header.
        if (layout.edc != 0) {
            EXPECT_EQ(4u, layout.edc);
            EXPECT_EQ(row.edcFirst, layout.edcFirst);
            EXPECT_EQ(row.edcOffset - 1, layout.EdcLast());
        }
        // Tested apart from the EDC because Mode 2 Form 2 has an EDC but no parity.
        if (layout.pParity != 0) {
            EXPECT_EQ(row.pOffset, layout.PParityOffset());
            EXPECT_EQ(row.qOffset, layout.QParityOffset());
            EXPECT_EQ(172u, layout.pParity);
            EXPECT_EQ(104u, layout.qParity);
        }
    }
    // Scrambling leaves out the 12 sync bytes, 2352 - 12 = 2340; the subchannel adds 96 bytes,
    // 2352 + 96 = 2448.
    EXPECT_EQ(2340u, CdSector::kScrambledBytes);
    EXPECT_EQ(2448u, CdSector::kWithSubchannelBytes);
    // The submode, the third byte of each four-byte copy, decides by its bit 5: 20h means Form 2,
    // while 08h only marks data and leaves the sector Form 1.
    const uint8_t subheader[8] = {1, 1, 0x20, 0, 1, 1, 0x20, 0};
    EXPECT_EQ(SectorForm::Mode2Form2, XAFormOf(subheader));
    const uint8_t form1[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    EXPECT_EQ(SectorForm::Mode2Form1, XAFormOf(form1));
}

TEST(CdSectorForms, MainDataFormsSayWhatTheHostSends)
{
    const struct {
        uint8_t code;
        int hostBytes;  // -1: a form these recorders do not take
        DataFormKind kind;
        uint8_t generated;
    } kRows[] = {
            {0x00, 2352, DataFormKind::Audio, 0x01}, {0x01, 0, DataFormKind::Audio, 0x01},
            {0x10, 2048, DataFormKind::Mode1, 0x14}, {0x11, 2352, DataFormKind::Mode1, 0x14},
            {0x12, -1, DataFormKind::Mode1, 0x14},   {0x14, 0, DataFormKind::Mode1, 0x14},
            {0x20, 2336, DataFormKind::XA, 0x24},    {0x21, 2352, DataFormKind::XA, 0x24},
            {0x24, 0, DataFormKind::XA, 0x24},       {0x30, 2336, DataFormKind::Mode2, 0x24},
            {0x31, 2352, DataFormKind::Mode2, 0x24}, {0x34, 0, DataFormKind::Mode2, 0x24},
            {0x40, 2352, DataFormKind::Audio, 0x01},  // CD-DA with raw R-W: the main data as 00h
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(static_cast<int>(row.code));
        const MainDataForm* form = FindMainDataForm(row.code);
        // A code that is not found counts as -1. KindOf must still classify it: 12h has no host
        // size here but is Mode 1.
        EXPECT_EQ(row.hostBytes, form != nullptr ? form->hostBytes : -1);
        EXPECT_EQ(row.kind, KindOf(row.code));
        EXPECT_EQ(row.generated, GeneratedFormOf(KindOf(row.code)));
    }
}

TEST(CdSectorForms, EveryCueTrackTypeHasItsRow)
{
    const struct {
        int32_t type;
        const char* keyword;
        uint16_t size, leading, trailing;
        uint8_t cueForm;  // MMC cue sheet byte 3
        SectorForm read, written;
        bool probe;
    } kRows[] = {
            {CueTrackType::kAudio, "AUDIO", 2352, 0, 0, 0x00, SectorForm::Audio, SectorForm::Audio, false},
            {CueTrackType::kCdg, "CDG", 2448, 0, 96, 0x40, SectorForm::Audio, SectorForm::Audio, false},
            {CueTrackType::kMode1_2048, "MODE1/2048", 2048, 0, 0, 0x10, SectorForm::Mode1, SectorForm::Mode1, false},
            {CueTrackType::kMode1_2352, "MODE1/2352", 2352, 16, 288, 0x11, SectorForm::Mode1, SectorForm::Mode1, false},
            {CueTrackType::kMode2_2336, "MODE2/2336", 2336, 8, 280, 0x30, SectorForm::Mode2Form1,
             SectorForm::Mode2Formless, false},
            {CueTrackType::kMode2_2352, "MODE2/2352", 2352, 24, 280, 0x31, SectorForm::Mode2Form1,
             SectorForm::Mode2Formless, false},
            {CueTrackType::kCdi2336, "CDI/2336", 2336, 8, 280, 0x20, SectorForm::Mode2Form1, SectorForm::Mode2Form1,
             false},
            {CueTrackType::kCdi2352, "CDI/2352", 2352, 24, 280, 0x21, SectorForm::Mode2Form1, SectorForm::Mode2Form1,
             true},
    };
    ASSERT_EQ(std::size(kRows), std::size(kCueTrackTypes));
    std::set<std::string> keywords;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.keyword);
        const CueTrackTypeRow* byNumber = FindCueTrackType(row.type);
        ASSERT_NE(nullptr, byNumber);
        // Equal pointers show that the number and the keyword lead to the same row, not just to
        // equal values.
        EXPECT_EQ(byNumber, FindCueTrackType(std::string_view(row.keyword)));
        EXPECT_STREQ(row.keyword, byNumber->keyword);
        EXPECT_EQ(row.size, byNumber->sectorSize);
        // In MODE2/2336 the 8 subheader bytes lead and 280 bytes of EDC and parity trail, which
        // leaves 2336 - 8 - 280 = 2048, the user size of Form 1.
        const StoredSector stored = byNumber->Stored();
        EXPECT_EQ(row.size, stored.size);
        EXPECT_EQ(row.leading, stored.leading);
        EXPECT_EQ(row.trailing, stored.trailing);
        // The user data lie whole between the leading and trailing bytes.
        EXPECT_EQ(LayoutOf(row.read).user, stored.size - stored.leading - stored.trailing);
        EXPECT_EQ(row.cueForm, byNumber->cueForm);
        // The byte packs the data form in bits 5-0 and the subchannel form in bits 7-6: 40h of CDG
        // gives 0 and 1.
        EXPECT_EQ(row.cueForm & 0x3F, byNumber->DataFormCode());
        EXPECT_EQ(row.cueForm >> 6, byNumber->SubchannelFormCode());
        EXPECT_EQ(row.read, byNumber->readForm);
        EXPECT_EQ(row.written, byNumber->WriteForm());
        EXPECT_EQ(row.probe, byNumber->probe);
        // What the host sends of a sector written from the file: the file's
        // main channel bytes of it.
        ASSERT_NE(nullptr, FindMainDataForm(row.cueForm));
        // Only CDG has a subchannel form here, and its 96 bytes are not main data: 2448 - 96 =
        // 2352.
        EXPECT_EQ(row.size - (row.cueForm >> 6 ? 96 : 0), FindMainDataForm(row.cueForm)->hostBytes);
        // The insert fails on a repeated keyword, which would make the lookup by keyword
        // ambiguous.
        EXPECT_TRUE(keywords.insert(row.keyword).second);
    }
    // A number or keyword without a row gives null, so a caller has to test the result before
    // using it.
    EXPECT_EQ(nullptr, FindCueTrackType(8));
    EXPECT_EQ(nullptr, FindCueTrackType(-1));
    EXPECT_EQ(nullptr, FindCueTrackType(std::string_view("MODE2/2048")));
    EXPECT_EQ(nullptr, FindCueTrackType(std::string_view("audio")));  // cue sheets are read upper-cased
}

}  // namespace
