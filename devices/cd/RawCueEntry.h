// RawCueEntry: a cue-sheet entry as the raw disc-at-once writer uses it: the
// position entry plus which parts of each 2352-byte sector (and its
// sub-channel) the source data hold and which of them are composed anew.
#pragma once

#include <cstdint>

#include "devices/cd/CueSheetEntry.h"

// Parts of a raw sector, in the order the source data hold them.
enum RawSectorPart : uint32_t {
    kRawPartSyncHeader = 0x01,  // sync pattern and header, 16 bytes
    kRawPartSubHeader = 0x02,   // Mode 2 Form 1/2 sub-header, 8 bytes
    kRawPartUserData = 0x04,    // 2352 audio, 2048 Mode 1/Form 1, 2336 Mode 2, 2324 Form 2
    kRawPartEdcEcc = 0x08,      // 288 Mode 1, 280 Form 1, 4 Form 2
    kRawPartPQ = 0x10,          // 16-byte P-Q sub-channel block
    kRawPartPWPacked = 0x20,    // 96-byte packed P-W sub-channel
    kRawPartPWRaw = 0x40,       // 96-byte raw P-W sub-channel
};

struct RawCueEntry {
    static constexpr uint8_t kEndOfLeadOutTrack = 0xAB;  // the raw writer's own closing entry

    CueSheetEntry entry;
    uint32_t sourceFlags = 0;     // RawSectorPart bits the source holds
    uint32_t regenerateMask = 0;  // parts composed anew although the source holds them
    uint8_t unscrambled = 0;      // non-zero: the sectors are not scrambled

    RawCueEntry() = default;
    explicit RawCueEntry(const CueSheetEntry& e) : entry(e) {}
    RawCueEntry(uint8_t ctl, uint8_t track, uint8_t index, uint8_t dataForm, uint8_t subchannelForm, uint32_t source,
                uint32_t regenerate)
        : entry(ctl, track, index, dataForm, subchannelForm), sourceFlags(source), regenerateMask(regenerate)
    {
    }
    static RawCueEntry FromEntry(const CueSheetEntry& e) { return RawCueEntry(e); }
};
