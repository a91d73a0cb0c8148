// CD sector forms (ECMA-130): the parts a 2352-byte sector is made of, per
// form, and where each part lies; and the main data forms of an MMC cue
// sheet (MMC SEND CUE SHEET), which say how much of a sector the host sends
// and in which form the recorder writes it.
//
//   bytes      Mode 1              Mode 2 Form 1          Mode 2 Form 2
//   0-11       sync                sync                   sync
//   12-15      BCD time, mode 1    BCD time, mode 2       BCD time, mode 2
//   16-23      user data           sub-header             sub-header
//   24-2071    user data (to 2063) user data              user data (to 2347)
//   2064-2067  EDC over 0-2063     -                      -
//   2068-2075  zero                EDC over 16-2071       -
//   2076-2247  P parity            P parity               -
//   2248-2351  Q parity            Q parity               EDC at 2348 over 16-2347
//
// Mode 0 and Mode 2 (formless) carry 2336 bytes behind the header, with
// neither EDC nor parity; a CD-DA sector is 2352 bytes of audio.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DrvLib {

namespace CdSector {
constexpr uint32_t kBytes = 2352;               // ECMA-130 16: every sector
constexpr uint32_t kSyncBytes = 12;             // 00h, ten FFh, 00h
constexpr uint32_t kHeaderOffset = kSyncBytes;  // minute, second, frame (BCD), mode
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kModeOffset = kHeaderOffset + 3;  // the header's mode byte
// Behind the header: Mode 1 user data, a Mode 2 Form 1 or 2 (CD-ROM XA) sub-header.
constexpr uint32_t kDataOffset = kHeaderOffset + kHeaderBytes;
constexpr uint32_t kSubheaderOffset = kDataOffset;
constexpr uint32_t kSubheaderBytes = 8;  // file, channel, sub-mode, coding; twice
constexpr uint32_t kSubmodeOffset = kSubheaderOffset + 2;
constexpr uint8_t kSubmodeForm2 = 0x20;                    // sub-mode bit 5: the sector is Form 2
constexpr uint32_t kScrambledBytes = kBytes - kSyncBytes;  // ECMA-130 Annex B
// ECMA-130 Annex A: the EDC, and the P and Q parity of Mode 1 and Form 1.
constexpr uint16_t kEdcBytes = 4;
constexpr uint16_t kPParityBytes = 172;
constexpr uint16_t kQParityBytes = 104;
// The sub-channel of a sector (ECMA-130 22): 96 bytes of P-W, one per
// frame; the P-Q block of MMC's 16-byte form carries only Q.
constexpr uint32_t kSubchannelBytes = 96;
constexpr uint32_t kSubchannelPQBytes = 16;
constexpr uint32_t kWithSubchannelBytes = kBytes + kSubchannelBytes;
constexpr uint8_t kSync[kSyncBytes] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
}  // namespace CdSector

enum class SectorForm : uint8_t { Audio, Mode0, Mode1, Mode2Formless, Mode2Form1, Mode2Form2 };

// The parts of a sector of one form, in the order they lie in it; a part a
// form does not have is 0 bytes.
struct SectorFormLayout {
    SectorForm form;
    uint8_t mode;         // the header's mode byte (none for audio)
    uint16_t syncHeader;  // sync and header
    uint16_t subheader;
    uint16_t user;
    uint16_t edc;
    uint16_t zero;      // Mode 1: eight zero bytes between the EDC and the parity
    uint16_t pParity;   // ECMA-130 Annex A: P over the header and the bytes behind it
    uint16_t qParity;   // and Q over the same and P
    uint16_t edcFirst;  // the first byte the EDC covers (Mode 2: the sub-header)

    constexpr uint32_t UserOffset() const { return uint32_t{syncHeader} + subheader; }
    constexpr uint32_t EdcOffset() const { return UserOffset() + user; }
    constexpr uint32_t PParityOffset() const { return EdcOffset() + edc + zero; }
    constexpr uint32_t QParityOffset() const { return PParityOffset() + pParity; }
    // Bytes behind the user data: EDC, zero bytes and parity.
    constexpr uint32_t TrailerBytes() const { return uint32_t{edc} + zero + pParity + qParity; }
    constexpr uint32_t Size() const { return EdcOffset() + TrailerBytes(); }
    // The last byte the EDC covers, the one in front of it.
    constexpr uint32_t EdcLast() const { return EdcOffset() - 1; }
};

inline constexpr SectorFormLayout kSectorForms[] = {
        // form, mode byte, sync and header, sub-header, user data, EDC, zero, P, Q, first byte under the EDC
        {SectorForm::Audio, 0, 0, 0, CdSector::kBytes, 0, 0, 0, 0, 0},
        {SectorForm::Mode0, 0, CdSector::kDataOffset, 0, CdSector::kBytes - CdSector::kDataOffset, 0, 0, 0, 0, 0},
        {SectorForm::Mode1, 1, CdSector::kDataOffset, 0, 2048, CdSector::kEdcBytes, 8, CdSector::kPParityBytes,
         CdSector::kQParityBytes, 0},
        {SectorForm::Mode2Formless, 2, CdSector::kDataOffset, 0, CdSector::kBytes - CdSector::kDataOffset, 0, 0, 0, 0,
         0},
        {SectorForm::Mode2Form1, 2, CdSector::kDataOffset, CdSector::kSubheaderBytes, 2048, CdSector::kEdcBytes, 0,
         CdSector::kPParityBytes, CdSector::kQParityBytes, CdSector::kSubheaderOffset},
        {SectorForm::Mode2Form2, 2, CdSector::kDataOffset, CdSector::kSubheaderBytes, 2324, CdSector::kEdcBytes, 0, 0,
         0, CdSector::kSubheaderOffset},
};

constexpr bool EveryFormFillsASector()
{
    for (size_t i = 0; i < sizeof kSectorForms / sizeof kSectorForms[0]; ++i)
        if (static_cast<size_t>(kSectorForms[i].form) != i || kSectorForms[i].Size() != CdSector::kBytes)
            return false;
    return true;
}
static_assert(EveryFormFillsASector(), "one row per form, in order, each of 2352 bytes");

constexpr const SectorFormLayout& LayoutOf(SectorForm form) { return kSectorForms[static_cast<size_t>(form)]; }
inline constexpr const SectorFormLayout& kMode1Layout = LayoutOf(SectorForm::Mode1);

// How sectors lie in an image file: the bytes each takes there and, of
// them, those in front of and behind its 2048 bytes of user data.
struct StoredSector {
    uint16_t size;
    uint16_t leading;
    uint16_t trailing;
};

// Whole sectors of a form, each followed by extra bytes (its sub-channel).
constexpr StoredSector WholeSectors(SectorForm form, uint32_t extra = 0)
{
    const SectorFormLayout& layout = LayoutOf(form);
    return {static_cast<uint16_t>(CdSector::kBytes + extra), static_cast<uint16_t>(layout.UserOffset()),
            static_cast<uint16_t>(layout.TrailerBytes() + extra)};
}

// Sectors of a form from the sub-header on: without sync and header.
constexpr StoredSector SectorsFromSubheader(SectorForm form)
{
    const SectorFormLayout& layout = LayoutOf(form);
    return {static_cast<uint16_t>(CdSector::kBytes - layout.syncHeader), layout.subheader,
            static_cast<uint16_t>(layout.TrailerBytes())};
}

// The sub-header and user data of a form's sectors, without EDC and parity.
constexpr StoredSector SubheaderAndUserData(SectorForm form)
{
    const SectorFormLayout& layout = LayoutOf(form);
    return {static_cast<uint16_t>(layout.subheader + layout.user), layout.subheader, 0};
}

// The user data of a form's sectors alone.
constexpr StoredSector UserDataOnly(SectorForm form) { return {LayoutOf(form).user, 0, 0}; }

// The form of a CD-ROM XA sector (Mode 2 with a sub-header) from its sub-header.
constexpr SectorForm XAFormOf(const uint8_t* subheader)
{
    return (subheader[CdSector::kSubmodeOffset - CdSector::kSubheaderOffset] & CdSector::kSubmodeForm2) != 0
                   ? SectorForm::Mode2Form2
                   : SectorForm::Mode2Form1;
}

// The main data forms of an MMC cue sheet entry (byte 3, bits 0-5; MMC SEND
// CUE SHEET): bits 4-5 name the kind of sector, the low bits what the host
// sends of it.
namespace DataForm {
constexpr uint8_t kAudio = 0x00;           // CD-DA, 2352 bytes
constexpr uint8_t kAudioGenerated = 0x01;  // CD-DA the recorder generates (silence)
constexpr uint8_t kMode1 = 0x10;           // Mode 1, the 2048 bytes of user data
constexpr uint8_t kMode1Raw = 0x11;        // Mode 1, the whole 2352 bytes
constexpr uint8_t kMode1Generated = 0x14;
constexpr uint8_t kXA = 0x20;  // CD-ROM XA or CD-I, the 2336 bytes from the sub-header on
constexpr uint8_t kXARaw = 0x21;
constexpr uint8_t kXAGenerated = 0x24;
constexpr uint8_t kMode2 = 0x30;  // Mode 2 formless, the 2336 bytes behind the header
constexpr uint8_t kMode2Raw = 0x31;
constexpr uint8_t kMode2Generated = 0x34;
constexpr uint8_t kMainMask = 0x3F;
// The sub-channel form (bits 6-7): 01b, the 96 bytes of raw R-W behind
// each sector's main data.
constexpr uint8_t kSubchannelRaw = 0x01;
constexpr uint8_t kSubchannelShift = 6;
}  // namespace DataForm

enum class DataFormKind : uint8_t { Audio = 0, Mode1 = 1, XA = 2, Mode2 = 3 };

constexpr DataFormKind KindOf(uint8_t code) { return static_cast<DataFormKind>((code >> 4) & 0x03); }

// The sector form of a kind; CD-ROM XA sectors are Form 1 unless their
// sub-header says Form 2 (XAFormOf).
constexpr SectorForm SectorFormOf(DataFormKind kind)
{
    constexpr SectorForm kForms[] = {SectorForm::Audio, SectorForm::Mode1, SectorForm::Mode2Form1,
                                     SectorForm::Mode2Formless};
    return kForms[static_cast<size_t>(kind)];
}

// The form the recorder generates behind host data of a kind (the lead-out,
// a pause it makes): a formless Mode 2 stream, too, ends in CD-ROM XA sectors.
constexpr uint8_t GeneratedFormOf(DataFormKind kind)
{
    constexpr uint8_t kGenerated[] = {DataForm::kAudioGenerated, DataForm::kMode1Generated, DataForm::kXAGenerated,
                                      DataForm::kXAGenerated};
    return kGenerated[static_cast<size_t>(kind)];
}

// Bytes of main channel the host sends per sector.
namespace HostBytes {
constexpr uint16_t kRaw = CdSector::kBytes;                       // the whole sector
constexpr uint16_t kUserData = LayoutOf(SectorForm::Mode1).user;  // Mode 1 user data
constexpr uint16_t kBehindHeader = CdSector::kBytes - CdSector::kDataOffset;
constexpr uint16_t kGenerated = 0;  // none: the recorder generates the sector
}  // namespace HostBytes

// A main data form the recorders here take, with what the host sends of
// each sector.
struct MainDataForm {
    uint8_t code;
    uint16_t hostBytes;

    constexpr DataFormKind Kind() const { return KindOf(code); }
    constexpr bool IsGenerated() const { return hostBytes == HostBytes::kGenerated; }
};

inline constexpr MainDataForm kMainDataForms[] = {
        {DataForm::kAudio, HostBytes::kRaw},
        {DataForm::kAudioGenerated, HostBytes::kGenerated},
        {DataForm::kMode1, HostBytes::kUserData},
        {DataForm::kMode1Raw, HostBytes::kRaw},
        {DataForm::kMode1Generated, HostBytes::kGenerated},
        {DataForm::kXA, HostBytes::kBehindHeader},
        {DataForm::kXARaw, HostBytes::kRaw},
        {DataForm::kXAGenerated, HostBytes::kGenerated},
        {DataForm::kMode2, HostBytes::kBehindHeader},
        {DataForm::kMode2Raw, HostBytes::kRaw},
        {DataForm::kMode2Generated, HostBytes::kGenerated},
};

// The row of a main data form (the sub-channel bits are not looked at);
// null for a form these recorders do not take.
constexpr const MainDataForm* FindMainDataForm(uint8_t code)
{
    for (const MainDataForm& row : kMainDataForms)
        if (row.code == (code & DataForm::kMainMask))
            return &row;
    return nullptr;
}

}  // namespace DrvLib
