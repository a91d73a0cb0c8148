// CueSheetEntry: one 8-byte entry of an MMC cue sheet (MMC SEND CUE
// SHEET), laid out exactly as sent to the recorder:
//   byte 0    CTL (bits 4-7) and ADR (bits 0-3): 1 position, 2 MCN, 3 ISRC
//   byte 1    ADR 1/3: track number, binary (0 lead-in, 0xAA lead-out);
//             ADR 2: first MCN character
//   byte 2    ADR 1: index; ADR 2: MCN character; ADR 3: first ISRC character
//   byte 3    ADR 1: data form (bits 0-5) and sub-channel form (bits 6-7)
//   byte 4    ADR 1: SCMS (bit 7 serial copy)
//   bytes 5-7 ADR 1: absolute time, binary minute, second, frame
// CTL bits: 0 pre-emphasis, 1 digital copy permitted, 2 data, 3 four channels.
#pragma once

#include <cstdint>

#include "devices/cd/MSF.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KString.h"

#pragma pack(push, 1)
class CueSheetEntry {
public:
    enum Adr : uint8_t { kAdrPosition = 1, kAdrMCN = 2, kAdrISRC = 3 };
    static constexpr uint8_t kLeadInTrack = 0x00;
    static constexpr uint8_t kLeadOutTrack = 0xAA;

    CueSheetEntry() = default;
    // Position entry (ADR 1), SCMS 0, time 00:00:00.
    CueSheetEntry(uint8_t ctl, uint8_t track, uint8_t index, uint8_t dataForm, uint8_t subchannelForm);
    // ISRC half (ADR 3): exactly six characters, else KException
    // Result::GeneralError (4) "ISRC is too short".
    CueSheetEntry(uint8_t ctl, uint8_t track, const KString& isrcHalf);
    // MCN half (ADR 2, CTL 0): up to seven characters; missing ones stay 0.
    static CueSheetEntry MakeMCNEntry(const KString& mcnPart);

    void SetMSF(const MSF& time);
    MSF GetMSF() const { return MSF(minute_, second_, frame_); }

    uint8_t GetCTL() const { return ctlAdr_ >> 4; }
    uint8_t GetADR() const { return ctlAdr_ & 0x0F; }
    uint8_t GetTrack() const { return track_; }
    uint8_t GetIndex() const { return index_; }
    uint8_t GetDataForm() const { return form_ & DrvLib::DataForm::kMainMask; }  // main data form
    uint8_t GetSubchannelForm() const { return form_ >> DrvLib::DataForm::kSubchannelShift; }
    uint8_t GetSCMSByte() const { return scms_; }
    void SetSCMS(bool serialCopy) { scms_ = serialCopy ? 0x80 : 0x00; }
    const uint8_t* GetBytes() const { return reinterpret_cast<const uint8_t*>(this); }

    // False only for the main data forms the recorder generates itself
    // (01h, 14h, 24h, 34h) with sub-channel form 0.
    bool HasHostData() const;
    // Bytes of main channel the host sends per sector of a main data form
    // (its row in formats/cd/SectorForms.h); -1 for a form that has none.
    static int MainDataBytes(uint8_t dataForm);
    // The form the recorder generates (the lead-out, a pause it makes) behind
    // host data of a main data form (GeneratedFormOf its kind).
    static uint8_t GeneratedDataForm(uint8_t hostDataForm);
    bool IsPositionEntry() const { return GetADR() == kAdrPosition; }
    bool IsMCNEntry() const { return GetADR() == kAdrMCN && GetCTL() == 0; }
    bool IsISRCEntry() const { return GetADR() == kAdrISRC; }

    int IsFourChannel() const { return (ctlAdr_ >> 7) & 1; }
    int IsCopyPermitted() const { return (ctlAdr_ >> 5) & 1; }
    int HasPreEmphasis() const { return (ctlAdr_ >> 4) & 1; }
    int HasSCMS() const { return (scms_ >> 7) & 1; }

    KString GetMCNText() const;   // the 7 characters of bytes 1-7
    KString GetISRCText() const;  // the 6 characters of bytes 2-7
    // "track<TAB>index<TAB> m:s:f" of a position entry; empty for others.
    KString ToText() const;

private:
    uint8_t ctlAdr_ = 0;
    uint8_t track_ = 0;
    uint8_t index_ = 0;
    uint8_t form_ = 0;
    uint8_t scms_ = 0;
    uint8_t minute_ = 0;
    uint8_t second_ = 0;
    uint8_t frame_ = 0;
};
#pragma pack(pop)
static_assert(sizeof(CueSheetEntry) == 8, "an MMC cue-sheet entry is 8 bytes");
