// DiscAtOnceWriter: the two ways a whole CD session is written in one pass.
//  - Session at once (write type 2): SEND CUE SHEET lays the session out
//    (MMC-6 6.33); the host then writes the sectors in order, each in the
//    size its cue entry's data form asks; SYNCHRONIZE CACHE writes the
//    lead-out and records the session.
//  - Raw (write type 3, data block types 0, 1, 3): the host composes every
//    sector itself from the first lead-in on, main channel (data sectors
//    scrambled, ECMA-130 Annex B) and sub-channel; the session layout is read
//    back from the Q sub-channel of the lead-in when the cache is flushed.
#pragma once

#include "testing/EmulatedMedium.h"
#include "testing/ScsiReply.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Testing {

class DiscAtOnceWriter {
public:
    // --- session at once ---
    MmcResult LoadCueSheet(const uint8_t* data, size_t length, const EmulatedMedium& medium);
    bool HasCueSheet() const { return !segments_.empty(); }
    // The address the next write must start at.
    int32_t GetNextAddress() const { return next_; }
    MmcResult WriteSession(EmulatedMedium& medium, int32_t lba, uint32_t count, const uint8_t* data, size_t length);
    // Records the session; sessionFormat is the disc type (00h, 10h, 20h).
    MmcResult FinishSession(EmulatedMedium& medium, bool multiSession, uint8_t sessionFormat);

    // --- raw ---
    MmcResult WriteRaw(EmulatedMedium& medium, uint8_t blockType, int32_t lba, uint32_t count, const uint8_t* data,
                       size_t length);
    bool HasRawData() const { return rawStart_ != kNone; }
    MmcResult FinishRaw(EmulatedMedium& medium);

    void Reset();

private:
    static constexpr int32_t kNone = INT32_MIN;

    struct Segment {
        int32_t start = 0;
        int32_t end = 0;  // exclusive
        uint8_t control = 0;
        uint8_t track = 0;  // 0 lead-in
        uint8_t index = 0;
        uint8_t mainForm = 0;
        uint8_t subForm = 0;
        uint32_t hostBytes = 0;  // per sector
    };

    const Segment* SegmentAt(int32_t lba) const;
    // The sub-channel of a program sector written with host sub-channel data
    // (R-W raw): P and Q the recorder's own, R-W the host's.
    std::array<uint8_t, 96> ProgramSubchannel(const Segment& segment, int32_t lba, const uint8_t* host) const;
    void StoreSessionSector(EmulatedMedium& medium, const Segment& segment, int32_t lba, const uint8_t* data);
    void CollectCdText(const uint8_t* sub96);

    std::vector<Segment> segments_;
    std::vector<std::pair<uint8_t, std::string>> isrcs_;  // track, ISRC
    std::string mcn_;
    std::vector<std::vector<uint8_t>> cdTextPacks_;
    int32_t leadOut_ = 0;
    int32_t next_ = 0;
    int32_t rawStart_ = kNone;
    int32_t rawNext_ = kNone;
};

}  // namespace Testing
