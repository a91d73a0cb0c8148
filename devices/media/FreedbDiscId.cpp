/*
 * Computes the disc identifier from track positions read from the drive. ComputeFreedbDiscId takes
 * the track range from GetMediaInfo, asks GetTrackInfo for each track in turn and passes the
 * results to FreedbDiscId, which is pure arithmetic.
 */
#include "devices/media/FreedbDiscId.h"

#include "devices/cd/MSF.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/MediaInfo.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

uint32_t DigitSum(uint32_t n)
{
    uint32_t sum = 0;
    for (; n > 0; n /= 10)
        sum += n % 10;
    return sum;
}

}  // namespace

uint32_t FreedbDiscId(const std::vector<uint32_t>& trackStarts, uint32_t leadOut)
{
    if (trackStarts.empty())
        return 0;
    uint32_t n = 0;
    for (uint32_t start : trackStarts)
        n += DigitSum((start + kMSFOffset) / kFramesPerSecond);
    const uint32_t first = (trackStarts.front() + kMSFOffset) / kFramesPerSecond;
    const uint32_t last = (leadOut + kMSFOffset) / kFramesPerSecond;
    const uint32_t t = last > first ? last - first : 0;
    // Starts 0 and 15000 with lead-out 30000 lie at 2, 202 and 402 seconds: the digit sums give 2
    // + 4 = 6, the length is 400 (190h), and the result is 06019002h.
    return (n % 255) << 24 | (t & 0xFFFF) << 8 | (trackStarts.size() & 0xFF);
}

int ComputeFreedbDiscId(MMDevice& device, KString* id)
{
    if (id == nullptr)
        return Result::BadParameter;
    *id = KString("00000000");
    MediaInfo media;
    const int result = GetMediaInfo(device, &media);
    if (result != 0)
        return result;
    if (media.firstTrack == 0 && media.lastTrack == 0)
        return Result::NoMedium;  // no tracks
    std::vector<uint32_t> starts;
    uint32_t leadOut = 0;
    for (int32_t i = media.firstTrack; i <= media.lastTrack && i > 0; ++i) {
        TrackInfo track;
        const int r = GetTrackInfo(device, static_cast<int16_t>(i), &track, TrackInfoFlags::kAll);
        if (r != 0)
            return r;
        starts.push_back(track.startSector);
        // Overwritten on each pass, so the end of the last track serves as the lead-out.
        leadOut = track.startSector + track.size;
    }
    *id = KString::FromFormat("%08x", FreedbDiscId(starts, leadOut));
    return 0;
}

}  // namespace DrvLib
