// The track types of a cue sheet file (the mode of its TRACK lines), one row
// each: the keyword, the bytes a sector takes in the data file and where its
// user data lie there, the MMC cue sheet form a track of the type is sent
// with, and the sector forms it is read and written as.
//
//   keyword     file  lead  trail  cue form  read form      written as
//   AUDIO       2352  0     0      00h       CD-DA          CD-DA
//   CDG         2448  0     96     40h       CD-DA          CD-DA, raw R-W
//   MODE1/2048  2048  0     0      10h       Mode 1         Mode 1
//   MODE1/2352  2352  16    288    11h       Mode 1         Mode 1
//   MODE2/2336  2336  8     280    30h       Mode 2 Form 1  Mode 2
//   MODE2/2352  2352  24    280    31h       Mode 2 Form 1  Mode 2
//   CDI/2336    2336  8     280    20h       Mode 2 Form 1  CD-ROM XA
//   CDI/2352    2352  24    280    21h       from the sub-header  CD-ROM XA
//
// A 2336-byte sector is a sector from its sub-header on; a CD+G sector is a
// CD-DA sector followed by its 96 bytes of R-W sub-channel.
#pragma once

#include "formats/cd/SectorForms.h"

#include <cstdint>
#include <string_view>

// Track types of a cue sheet, in keyword order.
namespace CueTrackType {
constexpr int32_t kAudio = 0;
constexpr int32_t kCdg = 1;
constexpr int32_t kMode1_2048 = 2;
constexpr int32_t kMode1_2352 = 3;
constexpr int32_t kMode2_2336 = 4;
constexpr int32_t kMode2_2352 = 5;
constexpr int32_t kCdi2336 = 6;
constexpr int32_t kCdi2352 = 7;
}  // namespace CueTrackType

namespace DrvLib {

struct CueTrackTypeRow {
    int32_t type;
    const char* keyword;  // as a cue sheet writes it
    uint16_t sectorSize;  // bytes per sector in the data file
    uint16_t subchannel;  // of them, R-W sub-channel behind the main channel
    uint8_t cueForm;      // byte 3 of the MMC cue sheet entry: data form, sub-channel form
    SectorForm readForm;  // where the user data of a sector lie
    bool probe;           // each sector's sub-header says Form 1 or Form 2

    // How a sector lies in the file: the user data alone, a whole sector,
    // or the sector from its sub-header on; the sub-channel behind it.
    constexpr StoredSector Stored() const
    {
        const uint32_t main = uint32_t{sectorSize} - subchannel;
        StoredSector stored = main == LayoutOf(readForm).user ? UserDataOnly(readForm)
                              : main == CdSector::kBytes      ? WholeSectors(readForm)
                                                              : SectorsFromSubheader(readForm);
        stored.size = sectorSize;
        stored.trailing = static_cast<uint16_t>(stored.trailing + subchannel);
        return stored;
    }
    constexpr uint8_t DataFormCode() const { return cueForm & DataForm::kMainMask; }
    constexpr uint8_t SubchannelFormCode() const { return cueForm >> DataForm::kSubchannelShift; }
    // The form the sectors are written in: the kind of the MMC data form.
    constexpr SectorForm WriteForm() const { return SectorFormOf(KindOf(cueForm)); }
    constexpr bool IsAudio() const { return readForm == SectorForm::Audio; }
};

inline constexpr CueTrackTypeRow kCueTrackTypes[] = {
        {CueTrackType::kAudio, "AUDIO", CdSector::kBytes, 0, DataForm::kAudio, SectorForm::Audio, false},
        {CueTrackType::kCdg, "CDG", CdSector::kWithSubchannelBytes, CdSector::kSubchannelBytes,
         DataForm::kAudio | DataForm::kSubchannelRaw << DataForm::kSubchannelShift, SectorForm::Audio, false},
        {CueTrackType::kMode1_2048, "MODE1/2048", HostBytes::kUserData, 0, DataForm::kMode1, SectorForm::Mode1, false},
        {CueTrackType::kMode1_2352, "MODE1/2352", CdSector::kBytes, 0, DataForm::kMode1Raw, SectorForm::Mode1, false},
        {CueTrackType::kMode2_2336, "MODE2/2336", HostBytes::kBehindHeader, 0, DataForm::kMode2, SectorForm::Mode2Form1,
         false},
        {CueTrackType::kMode2_2352, "MODE2/2352", CdSector::kBytes, 0, DataForm::kMode2Raw, SectorForm::Mode2Form1,
         false},
        {CueTrackType::kCdi2336, "CDI/2336", HostBytes::kBehindHeader, 0, DataForm::kXA, SectorForm::Mode2Form1, false},
        {CueTrackType::kCdi2352, "CDI/2352", CdSector::kBytes, 0, DataForm::kXARaw, SectorForm::Mode2Form1, true},
};

constexpr bool EveryTypeHoldsItsUserData()
{
    int32_t type = 0;
    for (const CueTrackTypeRow& row : kCueTrackTypes) {
        const StoredSector stored = row.Stored();
        if (row.type != type++ || stored.leading + LayoutOf(row.readForm).user + stored.trailing != stored.size)
            return false;
    }
    return true;
}
static_assert(EveryTypeHoldsItsUserData(), "one row per type, in order, the user data whole in each sector");

// The row of a track type; null for a number that is none.
constexpr const CueTrackTypeRow* FindCueTrackType(int32_t type)
{
    for (const CueTrackTypeRow& row : kCueTrackTypes)
        if (row.type == type)
            return &row;
    return nullptr;
}

// The row of a keyword as a cue sheet writes it (upper case); null for none.
constexpr const CueTrackTypeRow* FindCueTrackType(std::string_view keyword)
{
    for (const CueTrackTypeRow& row : kCueTrackTypes)
        if (keyword == row.keyword)
            return &row;
    return nullptr;
}

}  // namespace DrvLib
