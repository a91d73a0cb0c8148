// CDTextDecoder: collects the CD-Text packs of block 0 as a drive returns
// them (in any order, possibly repeated) and, once the block is complete,
// splits its text into one CDTextTrackInfo per disc element.
//
// Packs come from the disc and are bounded by what is present: a pack whose
// CRC fails is kept only until a copy with a good CRC arrives; pack counts of
// the size information are limited to the packs actually held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/cd/CDTextPack.h"
#include "devices/cd/CDTextTrackInfo.h"

class CDTextDecoder {
public:
    CDTextDecoder() { Reset(); }

    // Offers every whole 18-byte pack of data; does nothing once complete.
    void AddPacks(const uint8_t* data, size_t length);
    bool IsComplete() const { return complete_; }
    const std::vector<CDTextTrackInfo>& GetTrackInfos() const { return trackInfos_; }
    void Reset();

private:
    struct Slot {
        CDTextPack pack{};  // pack type 0: empty
        bool crcGood = false;
    };

    // The 36 text bytes of the three size-information packs.
    struct SizeInformation {
        uint8_t bytes[36];

        int LastTrack() const { return bytes[2]; }
        int PackCount(uint8_t type) const { return bytes[4 + (type - 0x80)]; }
        int LastSequenceNumber() const { return bytes[20]; }
    };

    SizeInformation ReadSizeInformation() const;
    void Offer(const uint8_t* pack);
    static void Store(Slot& slot, const uint8_t* pack, bool crcGood);
    bool IsBlockComplete() const;
    void Split();

    std::vector<Slot> slots_;       // by sequence number
    std::array<Slot, 3> sizeInfo_;  // by track number 0-2
    std::vector<CDTextTrackInfo> trackInfos_;
    bool complete_ = false;
};
