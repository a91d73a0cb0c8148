// Whether a CD that a project lays out fits the medium it goes to, checked
// at Prepare before anything is written, for every project that writes a
// CD by a cue sheet or track at once (audio, mixed mode, CUE, RAW, Video CD
// and Super Video CD).
//
// A disc's extent is the address where its lead-out begins: the sectors
// from LBA 0 up to it as the chosen write method lays them out. Disc at once
// that is the cue sheet's lead-out (the first track's pregap lies before LBA
// 0); track at once, the tracks, what the recorder writes of its own between
// them and, on a medium, the run-out behind each (TrackAtOnceLeadOut).
#pragma once

#include <cstdint>
#include <vector>

class CueSheet;
class ILogger;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

struct TAOTrackInfo;

// 0 when a disc of the extent fits the medium in recorder (its capacity,
// GetMediumCapacity: on a CD-R the last possible start of the lead-out; the
// image recorder's CD for such a disc holds what a CD's times address,
// kLargestCDProgram, the lead-out at 89:59:74, and so does a recorder that
// does not know its capacity). Else Result::TooMuchDataForMode (145),
// logged with both sizes.
int CheckCDFits(DrvLib::MMDevice& recorder, std::int64_t extent, ILogger* log);

// CheckCDFits for tracks written track at once from LBA 0: on a medium
// their lead-out (TrackAtOnceLeadOut), on the image recorder's CD, which
// writes no run-out, what its image holds (TrackAtOnceExtent).
int CheckTrackAtOnceFits(DrvLib::MMDevice& recorder, const std::vector<TAOTrackInfo>& tracks, ILogger* log);

// The extent of a disc written at once by the cue sheet: the address of its
// lead-out entry (0 for a sheet without one).
std::int64_t CueSheetExtent(const CueSheet& sheet);

// The extent of tracks written track at once from LBA 0 as the image
// recorder's image holds them: their sectors and, in front of every track
// but the first of the disc, the pause the recorder writes before audio
// (RecorderPauseBytes) or the pregap that the layout leaves before data
// (TAOTrackInfo::pregap).
std::int64_t TrackAtOnceExtent(const std::vector<TAOTrackInfo>& tracks);

// Where the lead-out of tracks written track at once from LBA 0 begins on a
// CD-R or CD-RW (MMC's track-at-once recording): each track is followed by
// its run-out (kTrackAtOnceRunOut), every track but the first begins behind
// the pregap of kTrackAtOnceAudioPause sectors that the recorder writes
// (the link and run-in sectors within it), and closing the session puts the
// lead-out behind the last track's run-out.
std::int64_t TrackAtOnceLeadOut(const std::vector<TAOTrackInfo>& tracks);

}  // namespace Projects
