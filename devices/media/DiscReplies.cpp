/*
 * Sends the information commands and hands their replies over as records. The disc and track reads
 * clear the record first, so a short reply is followed by zeros and not by old bytes.
 * ReadNextWritableTrack builds on both of them, while ReadToc parses its reply out of a local
 * buffer.
 */
#include "devices/media/DiscReplies.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

bool ReadDiscInfo(MMDevice& device, DiscInformation* info)
{
    std::memset(info->raw, 0, sizeof(info->raw));
    return device.ReadDiscInformation(info->raw);
}

bool ReadTrackInfo(MMDevice& device, uint32_t track, TrackInformation* info)
{
    std::memset(info->raw, 0, sizeof(info->raw));
    return device.ReadTrackInformation(track, info->raw, TrackInformation::kByTrack);
}

bool ReadNextWritableTrack(MMDevice& device, TrackInformation* info)
{
    DiscInformation disc;
    const bool haveDisc = ReadDiscInfo(device, &disc);
    const uint16_t last = haveDisc ? disc.RecordedLastTrack() : 0;
    // With last at 0, on an empty disc or after a failed disc query, this asks for track 1.
    if (ReadTrackInfo(device, last + 1u, info))
        return true;
    if (!haveDisc || disc.LastSessionState() != DiscInformation::kSessionIncomplete || disc.LastTrackField() != last)
        return false;
    // The failed read left the sense for the caller; this one sets its own.
    return ReadTrackInfo(device, last, info);
}

bool ReadToc(MMDevice& device, std::vector<TocDescriptor>* descriptors, uint8_t* firstTrack, uint8_t* lastTrack)
{
    descriptors->clear();
    std::vector<uint8_t> reply(kTocBufferSize, 0);
    CommandBuffer buffer(reply.data(), kTocBufferSize);
    // On failure the list is already empty, but firstTrack and lastTrack keep the caller's values.
    if (!device.ReadTOC(0, &buffer, 0, false, 0))
        return false;
    const TocReply toc(ReplyView(reply.data(), std::min<size_t>(buffer.transferred, kTocBufferSize)));
    if (firstTrack)
        *firstTrack = toc.First();
    if (lastTrack)
        *lastTrack = toc.Last();
    *descriptors = toc.Descriptors();
    return true;
}

}  // namespace DrvLib
