/*
 * Reduces a planned disc to one number, the sector address where its lead-out begins, and compares
 * that with the capacity of the medium. The extent functions work it out from a cue sheet or a
 * track list in 64 bits, so that an oversized layout is still counted correctly. The two checks
 * pass it to CheckExtent, which does the logging and picks the result code.
 */
#include "projects/core/CDFits.h"

#include <climits>

#include "devices/cd/CueSheet.h"
#include "devices/cd/MSF.h"
#include "devices/image/ImageDeviceBase.h"
#include "devices/media/MediumCapacity.h"
#include "devices/media/WriteParameters.h"
#include "engine/write/MultiTAOTask.h"
#include "formats/cd/SectorForms.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// A recorder that does not know its capacity (the image recorder) still
// writes a CD, whose cue sheet addresses every sector by its time.
constexpr std::uint32_t kNoCapacity = UINT32_MAX;

int CheckExtent(std::uint32_t capacity, std::int64_t extent, ILogger* log)
{
    const std::uint32_t room = capacity == kNoCapacity ? kLargestCDProgram : capacity;
    // An extent equal to the room still fits, since it is the address just behind the last sector:
    // with room for 1000, an extent of 1000 passes and 1001 is refused.
    if (extent <= std::int64_t{room})
        return 0;
    log->LogFormat(LogLevel::Normal,
                   "Error: Too much data for this mode: the disc takes %lld sectors, the medium holds %u",
                   static_cast<long long>(extent), room);
    return Result::TooMuchDataForMode;
}

}  // namespace

int CheckCDFits(DrvLib::MMDevice& recorder, std::int64_t extent, ILogger* log)
{
    return CheckExtent(DrvLib::GetMediumCapacity(recorder), extent, log);
}

int CheckTrackAtOnceFits(DrvLib::MMDevice& recorder, const std::vector<TAOTrackInfo>& tracks, ILogger* log)
{
    const bool imageRecorder = dynamic_cast<DrvLib::ImageDeviceBase*>(&recorder) != nullptr;
    return CheckExtent(DrvLib::GetMediumCapacity(recorder),
                       imageRecorder ? TrackAtOnceExtent(tracks) : TrackAtOnceLeadOut(tracks), log);
}

std::int64_t CueSheetExtent(const CueSheet& sheet)
{
    for (int i = sheet.GetCount() - 1; i >= 0; --i) {
        const CueSheetEntry& entry = *sheet.GetEntry(i);
        if (entry.IsPositionEntry() && entry.GetTrack() == CueSheetEntry::kLeadOutTrack) {
            // The plain frame count: a lead-out past minute 89 (of the
            // lead-in's times) is a disc too long, not a negative address.
            const MSF time = entry.GetMSF();
            // At 75 frames a second a lead-out at 74:00:00 is 74 * 4500 = 333000 frames, less the
            // offset of 150, so 332850.
            return std::int64_t{time.minute} * kFramesPerMinute + time.second * kFramesPerSecond + time.frame -
                   kMSFOffset;
        }
    }
    return 0;
}

std::int64_t TrackAtOnceExtent(const std::vector<TAOTrackInfo>& tracks)
{
    // The pauses before audio are all in this sum, so the loop adds a pregap before data tracks
    // only; adding it for audio too would count those gaps twice.
    auto sectors = static_cast<std::int64_t>(RecorderPauseBytes(tracks) / DrvLib::CdSector::kBytes);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        sectors += tracks[i].sectors;
        if (i > 0 && tracks[i].dataBlockType != TAOTrackInfo::kAudio)
            sectors += tracks[i].pregap;
    }
    return sectors;
}

std::int64_t TrackAtOnceLeadOut(const std::vector<TAOTrackInfo>& tracks)
{
    // For an empty list the unsigned size() - 1 below would wrap and come out of the cast as -1, a
    // negative extent.
    if (tracks.empty())
        return 0;
    std::int64_t sectors = std::int64_t{DrvLib::kTrackAtOnceAudioPause} * static_cast<std::int64_t>(tracks.size() - 1);
    for (const TAOTrackInfo& track : tracks)
        sectors += std::int64_t{track.sectors} + DrvLib::kTrackAtOnceRunOut;
    return sectors;
}

}  // namespace Projects
