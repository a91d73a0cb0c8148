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

}  // namespace DrvLib
