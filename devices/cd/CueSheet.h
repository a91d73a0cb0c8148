// CueSheet: the ordered entries of an MMC cue sheet, contiguous so that the
// list goes to the recorder as one parameter block. The MCN entries come
// first, then the lead-in (track 0, index 0), per track its ISRC entries,
// pregap (index 0) and index entries, and the lead-out (track 0xAA).
#pragma once

#include <vector>

#include "devices/cd/CueSheetEntry.h"
#include "foundation/KString.h"

class CueSheet {
public:
    void Add(const CueSheetEntry& entry) { entries_.push_back(entry); }
    // The two MCN entries; only on an empty sheet (else KException
    // Result::GeneralError (4)). An empty MCN adds nothing; an invalid one
    // throws KException Result::GeneralError (4) and adds nothing.
    void AddMCN(const KString& mcn);
    // The two ISRC entries of a track; only on a sheet that is not empty (else
    // KException Result::GeneralError (4)). An empty ISRC adds nothing; an
    // invalid one throws KException Result::GeneralError (4) and adds nothing.
    void AddISRC(uint8_t ctl, uint8_t track, const KString& isrc);

    void Clear() { entries_.clear(); }
    int GetCount() const { return static_cast<int>(entries_.size()); }
    // Entry i, valid until the sheet changes; null when i is out of range.
    const CueSheetEntry* GetEntry(int i) const;
    const uint8_t* GetData() const { return entries_.empty() ? nullptr : entries_.front().GetBytes(); }
    int GetDataSize() const { return GetCount() * static_cast<int>(sizeof(CueSheetEntry)); }

    // Whether the lead-in (the first position entry of track 0) is written
    // with host data, i.e. CD-Text packs in its sub-channel.
    bool HasLeadInData() const;
    // One line per entry (CueSheetEntry::ToText), appended to lines.
    void ToTextLines(std::vector<KString>& lines) const;

private:
    std::vector<CueSheetEntry> entries_;
};
