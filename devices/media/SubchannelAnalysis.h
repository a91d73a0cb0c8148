// Sub-channel analysis of an audio CD: how many indexes a track has, where
// each index starts (index 0 being the pregap), and the ISRC of a track.
// Drives report these only in the Q sub-channel, so these functions read one
// sector at a time with READ CD and formatted Q data (ECMA-130 22.3) and
// search the track with backward scans, forward scans and bisection. The
// image-file drive answers count, positions, ISRC and catalogue number from
// its own description.
#pragma once

#include "devices/media/MediaRecords.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/KString.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace DrvLib {

// Results of ReadQPosition.
namespace QPosition {
constexpr int kFound = 0;
constexpr int kBadRange = 1;         // first > end
constexpr int kOutOfRange = 2;       // more than 10 LOGICAL BLOCK ADDRESS OUT OF RANGE answers
constexpr int kNoPositionFrame = 3;  // no ADR-1 frame in [first, end)
constexpr int kReadError = 4;
}  // namespace QPosition

// The first position frame (ADR 1) of the sectors [first, end): its index
// and track number and the sector that carries it.
int ReadQPosition(MMDevice& device, int32_t first, int32_t end, int* index, int* track, int32_t* sector);

// The number of indexes of an audio track, index 0 included: 0;
// Result::NotAllowed (1) when the track is a data track or empty, no frame of
// it was found or too many addresses were out of range;
// Result::NotSupported (143) for frames that contradict the track or another
// read error; Result::GeneralError (4) when a probe fell outside the search.
int GetTrackIndexCount(MMDevice& device, const TrackInfo& track, int* count);

// Where each index of an audio track starts, element 0 the pregap (-150 for
// a track at address 0), element 1 the track start. Results as
// GetTrackIndexCount.
int GetTrackIndexPositions(MMDevice& device, const TrackInfo& track, std::vector<int32_t>* positions);

// The ISRC of an audio track from the first ADR-3 frame of its first 100
// sectors: 0 found and valid; Result::NotAllowed (1) none, invalid, or a data
// track; Result::NotSupported (143) a read failed.
int ReadTrackISRC(MMDevice& device, const TrackInfo& track, KString* isrc);

// The media catalogue number of a CD from READ SUB-CHANNEL: 0 with its 13
// digits; Result::NotAllowed (1) when the disc has none (or the drive does
// not tell, or tells something that is no catalogue number).
int ReadDiscMCN(MMDevice& device, KString* mcn);

// What a CD tells of a track besides its start and kind, as a copy of the
// disc keeps it: the flags of its control nibble, its ISRC and its index
// points.
struct CDTrackMarks {
    // The control nibble's flags (ECMA-130 22.3.2.2): 02h digital copy
    // permitted on every track; 08h four channels and 01h pre-emphasis on
    // audio only. The data bit (04h) is not among them.
    uint8_t flags = 0;
    KString isrc;  // audio: the 12 characters, or empty
    // Audio: the address where its pregap (index 0) begins, when that lies
    // before the track's start.
    std::optional<int32_t> pregap;
    // Audio: the addresses of index 2, 3, ... in order, inside the track.
    std::vector<int32_t> indexes;
};

// The marks of a track (GetTrackInfo's record with its mode and control),
// from the Q sub-channel of a drive or the description of an image file. A
// drive that cannot tell the index points leaves them out, and an index out
// of order ends them, with a warning in the log naming the track.
CDTrackMarks ReadCDTrackMarks(MMDevice& device, const TrackInfo& track);

}  // namespace DrvLib
