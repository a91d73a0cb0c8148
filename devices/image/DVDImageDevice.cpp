/*
 * Answers the recorder commands on disc, track and medium with fixed or computed records, and
 * stores sectors in an image through the base class. Writes arrive from the base's Write10, which
 * opens the image before it calls WriteSectors. The BD-RE variant also tracks the end of the
 * highest write, and both its track size and its zero-filled reads follow from that value.
 */
#include "devices/image/DVDImageDevice.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

// Disc information of a complete, formatted single-session disc.
DiscInformation FormattedDisc()
{
    DiscInformation disc;
    disc.SetLength(DiscInformation::kSize);
    disc.SetStatus(true, DiscInformation::kSessionComplete, DiscInformation::kDiscComplete);
    disc.SetFirstTrackOnDisc(1);
    disc.SetSessions(1);
    disc.SetFirstTrack(1);
    disc.SetLastTrack(1);
    disc.SetFlags(0x03);  // background format complete
    return disc;
}

// Track information of the one data track: mode 1 data from sector 0 in
// packets of 16 sectors.
TrackInformation OneTrack(uint32_t trackSize, uint32_t lastRecorded)
{
    TrackInformation track;
    track.SetLength(TrackInformation::kSize);
    track.SetTrackNumber(1);
    track.SetSessionNumber(1);
    track.SetTrackMode(0x04);
    track.SetDataMode(0x01);
    track.SetValid(true, false);
    track.SetPacketSize(16);
    track.SetSize(trackSize);
    track.SetLastRecorded(lastRecorded);
    return track;
}

}  // namespace

MediumType DVDImageDevice::GetMediumType() { return MediumType(MediumType::kDVDPlusRW); }

bool OverwritableImageDevice::ReadDiscInformation(uint8_t* info)
{
    const DiscInformation disc = FormattedDisc();
    return AnswerRecord("ReadDiscInformation", true, disc.raw, sizeof disc.raw, info);
}

bool DVDImageDevice::ReadTrackInformation(uint32_t, uint8_t* info, uint8_t)
{
    const TrackInformation track = OneTrack(kTrackSize, kTrackSize);
    return AnswerRecord("ReadTrackInformation", true, track.raw, sizeof track.raw, info);
}

bool DVDImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return WriteAt(static_cast<uint32_t>(lba), count, data);
}

MediumType BDREImageDevice::GetMediumType() { return MediumType(MediumType::kBDRE); }

bool BDREImageDevice::ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t)
{
    // The division drops a partial cluster, so adding 2 covers it and leaves one spare: an end of
    // 100 gives (3 + 2) * 32 = 160. An end already on a cluster boundary gets two spare, 64 giving
    // 128.
    const uint32_t size = highestWrittenEnd_ != 0 ? (highestWrittenEnd_ / 32 + 2) * 32 : kBlankTrackSize;
    const TrackInformation track = OneTrack(size, size - 1);
    return AnswerRecord("ReadTrackInformation", addressOrNumber == 1, track.raw, sizeof track.raw, info);
}

bool BDREImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (!WriteAt(static_cast<uint32_t>(lba), count, data))
        return false;
    // Rewriting lower sectors must not shrink the track, hence the maximum. A failed write
    // returned above, because it leaves the position unknown.
    highestWrittenEnd_ = std::max(highestWrittenEnd_, WritePosition());
    return true;
}

bool BDREImageDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    // The sum is made in 64 bits so that a high lba cannot wrap. Bad buffers go to the base too,
    // which refuses them.
    if (highestWrittenEnd_ == 0 || uint64_t{lba} + count <= highestWrittenEnd_ || buffer == nullptr ||
        buffer->data == nullptr || buffer->length < uint64_t{count} * kSectorSize)
        return ImageDeviceBase::Read10(lba, count, buffer);
    std::memset(buffer->data, 0, uint64_t{count} * kSectorSize);
    if (lba < highestWrittenEnd_) {
        // With an end of 100, a read of 32 sectors at 90 takes 10 from the file and leaves 22
        // zeros. The difference is below count here, so it fits 16 bits.
        CommandBuffer written(buffer->data, (highestWrittenEnd_ - lba) * kSectorSize);
        if (!ImageDeviceBase::Read10(lba, static_cast<uint16_t>(highestWrittenEnd_ - lba), &written))
            return false;
    }
    // The base set the count on the local buffer only.
    buffer->transferred = uint32_t{count} * kSectorSize;
    ClearSense();
    return true;
}

}  // namespace DrvLib
