/*
 * Builds and decodes single cue-sheet entries. A position entry is filled through its fields,
 * while MCN and ISRC characters are written as raw bytes over those same fields, so the ADR in
 * byte 0 decides how the rest is read. The questions about data forms are answered from the table
 * in SectorForms.h.
 */
#include "devices/cd/CueSheetEntry.h"

#include "foundation/KException.h"

namespace {

// Codes are stored as 8-bit characters; validated codes are plain ASCII.
uint8_t CodeByte(char16_t c) { return c < 0x100 ? static_cast<uint8_t>(c) : static_cast<uint8_t>('?'); }

// A zero byte ends the text, so the unused last byte of a second MCN half adds no character.
KString CodeText(const uint8_t* bytes, int count)
{
    KString text(u"");
    for (int i = 0; i < count && bytes[i] != 0; ++i)
        text += static_cast<char16_t>(bytes[i]);
    return text;
}

}  // namespace

// CTL 4 gives byte 0 the value 41h; sub-channel form 1 sets bit 6 of byte 3.
CueSheetEntry::CueSheetEntry(uint8_t ctl, uint8_t track, uint8_t index, uint8_t dataForm, uint8_t subchannelForm)
    : ctlAdr_(static_cast<uint8_t>(ctl << 4 | kAdrPosition)), track_(track), index_(index),
      form_(static_cast<uint8_t>((dataForm & DrvLib::DataForm::kMainMask) |
                                 subchannelForm << DrvLib::DataForm::kSubchannelShift))
{
}

CueSheetEntry::CueSheetEntry(uint8_t ctl, uint8_t track, const KString& isrcHalf)
    : ctlAdr_(static_cast<uint8_t>(ctl << 4 | kAdrISRC)), track_(track)
{
    if (isrcHalf.GetLength() != 6)
        throw KException(Result::GeneralError, u"ISRC is too short");
    // Bytes 2 to 7 are index_ to frame_; this relies on the packed layout.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(this);
    for (int i = 0; i < 6; ++i)
        bytes[2 + i] = CodeByte(isrcHalf.UnitAt(i));
}

CueSheetEntry CueSheetEntry::MakeMCNEntry(const KString& mcnPart)
{
    CueSheetEntry entry;
    entry.ctlAdr_ = kAdrMCN;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&entry);
    const int count = mcnPart.GetLength() < 7 ? mcnPart.GetLength() : 7;
    for (int i = 0; i < count; ++i)
        bytes[1 + i] = CodeByte(mcnPart.UnitAt(i));
    return entry;
}

void CueSheetEntry::SetMSF(const MSF& time)
{
    minute_ = time.minute;
    second_ = time.second;
    frame_ = time.frame;
}

bool CueSheetEntry::HasHostData() const
{
    // Sub-channel data comes from the host even when the main channel is generated.
    if (GetSubchannelForm() != 0)
        return true;
    const DrvLib::MainDataForm* form = DrvLib::FindMainDataForm(GetDataForm());
    // A form without a table row counts as host data.
    return form == nullptr || !form->IsGenerated();
}

// Neither getter looks at the ADR; ask IsMCNEntry or IsISRCEntry first.
KString CueSheetEntry::GetMCNText() const { return CodeText(GetBytes() + 1, 7); }

KString CueSheetEntry::GetISRCText() const { return CodeText(GetBytes() + 2, 6); }

KString CueSheetEntry::ToText() const
{
    if (!IsPositionEntry())
        return KString();
    return KString::FromFormat("%d\t%d\t %d:%d:%d", track_, index_, minute_, second_, frame_);
}

uint8_t CueSheetEntry::GeneratedDataForm(uint8_t hostDataForm)
{
    return DrvLib::GeneratedFormOf(DrvLib::KindOf(hostDataForm));
}

int CueSheetEntry::MainDataBytes(uint8_t dataForm)
{
    const DrvLib::MainDataForm* form = DrvLib::FindMainDataForm(dataForm);
    return form != nullptr ? form->hostBytes : -1;
}
