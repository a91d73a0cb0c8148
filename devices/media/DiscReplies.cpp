#include "devices/media/DiscReplies.h"

#include "devices/mmc/ReplyView.h"
#include "foundation/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

uint32_t DiscInformation::LeadInStart() const { return LoadHost32(raw + 16); }

uint32_t DiscInformation::LastPossibleLeadOut() const { return LoadHost32(raw + 20); }

uint16_t DiscInformation::RecordedSessions() const
{
    if (DiscStatus() == 0)
        return 0;
    const uint16_t n = SessionsField();
    return LastSessionState() == 0 && n != 0 ? static_cast<uint16_t>(n - 1) : n;
}

uint16_t DiscInformation::RecordedLastTrack() const
{
    if (DiscStatus() == 0)
        return 0;
    const uint16_t n = LastTrackField();
    return LastSessionState() == 0 && n != 0 ? static_cast<uint16_t>(n - 1) : n;
}

bool ReadDiscInfo(MMDevice& device, DiscInformation* info)
{
    std::memset(info->raw, 0, sizeof(info->raw));
    return device.ReadDiscInformation(info->raw);
}

uint32_t TrackInformation::Field(size_t at) const { return LoadHost32(raw + at); }

void TrackInformation::SetField(size_t at, uint32_t value) { std::memcpy(raw + at, &value, sizeof(value)); }

bool ReadTrackInfo(MMDevice& device, uint32_t track, TrackInformation* info)
{
    std::memset(info->raw, 0, sizeof(info->raw));
    return device.ReadTrackInformation(track, info->raw, 1);
}

bool ReadNextWritableTrack(MMDevice& device, TrackInformation* info)
{
    DiscInformation disc;
    const bool haveDisc = ReadDiscInfo(device, &disc);
    const uint16_t last = haveDisc ? disc.RecordedLastTrack() : 0;
    if (ReadTrackInfo(device, last + 1u, info))
        return true;
    const uint8_t incomplete = 1;
    if (!haveDisc || disc.LastSessionState() != incomplete || disc.LastTrackField() != last)
        return false;
    // The failed read left the sense for the caller; this one sets its own.
    return ReadTrackInfo(device, last, info);
}

bool ReadToc(MMDevice& device, std::vector<TocDescriptor>* descriptors, uint8_t* firstTrack, uint8_t* lastTrack)
{
    descriptors->clear();
    std::vector<uint8_t> reply(kTocBufferSize, 0);
    CommandBuffer buffer(reply.data(), kTocBufferSize);
    if (!device.ReadTOC(0, &buffer, 0, false, 0))
        return false;
    // The data length counts the bytes after itself.
    const ReplyView all(reply.data(), std::min<size_t>(buffer.transferred, kTocBufferSize));
    const ReplyView toc = all.Sub(0, size_t{2} + all.Get16(0));
    if (firstTrack)
        *firstTrack = toc.Get8(2);
    if (lastTrack)
        *lastTrack = toc.Get8(3);
    for (size_t at = 4; toc.Has(at, 8); at += 8) {
        TocDescriptor d;
        d.control = toc.Get8(at + 1) & 0x0F;
        d.track = toc.Get8(at + 2);
        d.address = toc.Get32(at + 4);
        descriptors->push_back(d);
    }
    return true;
}

}  // namespace DrvLib
