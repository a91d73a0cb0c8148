#include "devices/image/DVDImageDevice.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

// Disc information of a complete, formatted single-session disc.
void FillDiscInformation(uint8_t* info)
{
    DiscInformation disc;
    disc.SetLength(DiscInformation::kSize);
    disc.SetStatus(true, DiscInformation::kSessionComplete, DiscInformation::kDiscComplete);
    disc.SetFirstTrackOnDisc(1);
    disc.SetSessions(1);
    disc.SetFirstTrack(1);
    disc.SetLastTrack(1);
    disc.SetFlags(0x03);  // background format complete
    std::memcpy(info, disc.raw, kDiscInformationSize);
}

// Track information of the one data track: mode 1 data from sector 0 in
// packets of 16 sectors.
void FillTrackInformation(uint8_t* info, uint32_t trackSize, uint32_t lastRecorded)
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
    std::memcpy(info, track.raw, kTrackInformationSize);
}

}  // namespace

MediumType DVDImageDevice::GetMediumType() { return MediumType(MediumType::kDVDPlusRW); }

bool DVDImageDevice::ReadDiscInformation(uint8_t* info)
{
    if (info == nullptr)
        return Fail("ReadDiscInformation", 0x24, 0);
    FillDiscInformation(info);
    ClearSense();
    return true;
}

bool DVDImageDevice::ReadTrackInformation(uint32_t, uint8_t* info, uint8_t)
{
    if (info == nullptr)
        return Fail("ReadTrackInformation", 0x24, 0);
    FillTrackInformation(info, kTrackSize, kTrackSize);
    ClearSense();
    return true;
}

bool DVDImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return WriteAt(static_cast<uint32_t>(lba), count, data);
}

MediumType BDREImageDevice::GetMediumType() { return MediumType(MediumType::kBDRE); }

bool BDREImageDevice::ReadDiscInformation(uint8_t* info)
{
    if (info == nullptr)
        return Fail("ReadDiscInformation", 0x24, 0);
    FillDiscInformation(info);
    ClearSense();
    return true;
}

bool BDREImageDevice::ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t)
{
    if (info == nullptr || addressOrNumber != 1)
        return Fail("ReadTrackInformation", 0x24, 0);
    const uint32_t size = highestWrittenEnd_ != 0 ? (highestWrittenEnd_ / 32 + 2) * 32 : kBlankTrackSize;
    FillTrackInformation(info, size, size - 1);
    ClearSense();
    return true;
}

bool BDREImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (!WriteAt(static_cast<uint32_t>(lba), count, data))
        return false;
    highestWrittenEnd_ = std::max(highestWrittenEnd_, WritePosition());
    return true;
}

bool BDREImageDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    if (highestWrittenEnd_ == 0 || uint64_t{lba} + count <= highestWrittenEnd_ || buffer == nullptr ||
        buffer->data == nullptr || buffer->length < uint64_t{count} * kSectorSize)
        return ImageDeviceBase::Read10(lba, count, buffer);
    std::memset(buffer->data, 0, uint64_t{count} * kSectorSize);
    if (lba < highestWrittenEnd_) {
        CommandBuffer written(buffer->data, (highestWrittenEnd_ - lba) * kSectorSize);
        if (!ImageDeviceBase::Read10(lba, static_cast<uint16_t>(highestWrittenEnd_ - lba), &written))
            return false;
    }
    buffer->transferred = uint32_t{count} * kSectorSize;
    ClearSense();
    return true;
}

}  // namespace DrvLib
