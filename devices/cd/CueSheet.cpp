/*
 * Assembles the entry list of a cue sheet and answers questions about it. AddMCN and AddISRC
 * enforce only the part of the order they can see; Add takes entries as they come. Both check a
 * code before appending, so a refused one leaves the list as it was.
 */
#include "devices/cd/CueSheet.h"

#include "devices/cd/CDCodeValidation.h"
#include "foundation/KException.h"

void CueSheet::AddMCN(const KString& mcn)
{
    // The order is checked before the code, so even an empty catalog number throws on a sheet with
    // entries.
    if (!entries_.empty())
        throw KException(Result::GeneralError);
    if (mcn.IsEmpty())
        return;
    if (!IsValidMCN(mcn))
        throw KException(Result::GeneralError, u"Catalog number is invalid");
    // Thirteen digits split into 7 and 6; the second entry's last byte stays 0.
    entries_.push_back(CueSheetEntry::MakeMCNEntry(mcn.Left(7)));
    entries_.push_back(CueSheetEntry::MakeMCNEntry(mcn.Mid(7)));
}

void CueSheet::AddISRC(uint8_t ctl, uint8_t track, const KString& isrc)
{
    if (entries_.empty())
        throw KException(Result::GeneralError);
    if (isrc.IsEmpty())
        return;
    if (isrc.GetLength() != 12)
        throw KException(Result::GeneralError, u"ISRC is too short");
    if (!IsValidISRC(isrc))
        throw KException(Result::GeneralError, u"ISRC is invalid");
    // Both halves are built before either is appended.
    const CueSheetEntry first(ctl, track, isrc.Left(6));
    // This constructor can throw too, which would otherwise leave half a code.
    const CueSheetEntry second(ctl, track, isrc.Mid(6));
    entries_.push_back(first);
    entries_.push_back(second);
}

const CueSheetEntry* CueSheet::GetEntry(int i) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    return &entries_[static_cast<size_t>(i)];
}

bool CueSheet::HasLeadInData() const
{
    for (const CueSheetEntry& entry : entries_)
        if (entry.IsPositionEntry() && entry.GetTrack() == CueSheetEntry::kLeadInTrack)
            return entry.HasHostData();
    return false;
}

void CueSheet::ToTextLines(std::vector<KString>& lines) const
{
    lines.reserve(lines.size() + entries_.size());
    for (const CueSheetEntry& entry : entries_)
        lines.push_back(entry.ToText());
}
