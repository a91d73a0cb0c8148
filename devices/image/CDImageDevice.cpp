/*
 * Appends received sectors to one plain image while keeping a track layout, from which the disc
 * and track queries are answered. The first write after a flush opens a track, further writes
 * extend the image, and the flush gives that track its size. The counts of stored bytes and
 * sectors advance together and span all tracks.
 */
#include "devices/image/CDImageDevice.h"

#include "devices/cd/MSF.h"

#include <cstring>

namespace DrvLib {

MediumType CDImageDevice::GetMediumType() { return MediumType(MediumType::kCDRW); }

void CDImageDevice::HoldCDProgram() { blankCapacity_ = kLargestCDProgram; }

bool CDImageDevice::GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType)
{
    if (!ImageDeviceBase::GetFormatCapacity(capacity, blockLength, descriptorType))
        return false;
    // The base class answers first; its capacity is replaced only when a blank capacity was set
    // and the caller asked for it.
    if (capacity != nullptr && blankCapacity_ != kNoBlankCapacity)
        *capacity = blankCapacity_;
    return true;
}

void CDImageDevice::AddTrack(int32_t start, int32_t size)
{
    // The session begins with last track 0, so the increment below makes it 1 for the first track.
    if (layout_.sessions.empty())
        layout_.sessions.push_back({1, 0});
    TrackLayout track;
    track.startSector = start;
    track.size = size;
    track.session = static_cast<int32_t>(layout_.sessions.size());
    layout_.tracks.push_back(track);
    ++layout_.sessions.back().lastTrack;
}

bool CDImageDevice::ReadDiscInformation(uint8_t* info)
{
    // An erasable disc: empty, or complete with complete sessions.
    const DiscInformation disc = DescribeDisc(layout_, true, blankCapacity_);
    return AnswerRecord("ReadDiscInformation", true, disc.raw, sizeof disc.raw, info);
}

bool CDImageDevice::ReadTrackInformation(uint32_t number, uint8_t* info, uint8_t addressType)
{
    TrackInformation track;
    const bool known = DescribeTrack(layout_, number, addressType, false, &track, blankCapacity_);
    return AnswerRecord("ReadTrackInformation", known, track.raw, sizeof track.raw, info);
}

bool CDImageDevice::SetWriteParams(const uint8_t* page)
{
    // Raw writing is refused before the base class sees the page; a null page is left to the base
    // class.
    if (page != nullptr && WriteParametersPage::WriteTypeOf(page) == WriteParametersPage::kRaw && !TakesRawWriting())
        return Fail("SetWriteParams", kAscInvalidParameter, 0, kKeyIllegalRequest);
    return ImageDeviceBase::SetWriteParams(page);
}

bool CDImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return AppendSectors(lba, count, data);
}

void CDImageDevice::OpenTrack(int32_t start)
{
    // The start may be negative, and the track is opened even if every sector of the write is then
    // dropped.
    if (!trackOpen_) {
        AddTrack(start, 0);
        trackOpen_ = true;
    }
}

bool CDImageDevice::AppendSectors(int32_t lba, uint16_t count, const CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    OpenTrack(lba);
    // Sectors before address 0 are cut from the front: 16 sectors from -10 keep 6, and the source
    // pointer skips 10. A write wholly below 0 succeeds and stores nothing.
    const int64_t kept = lba >= 0 ? count : int64_t{lba} + count;
    if (kept <= 0) {
        ClearSense();
        return true;
    }
    // The sector size follows from the buffer, so it may differ between writes; the check above
    // rules out a count of zero.
    const uint32_t sectorSize = data.length / count;
    const uint8_t* from = data.data + (uint64_t(count) - uint64_t(kept)) * sectorSize;
    return AppendBytes(from, uint64_t(kept) * sectorSize, static_cast<uint32_t>(kept));
}

bool CDImageDevice::AppendBytes(const uint8_t* bytes, uint64_t size, uint32_t sectors)
{
    // Sectors are stored in the order received, at the end of what was written.
    if (!PutBytes(imageBytes_, bytes, size))
        return Fail("WriteSectors", kAscWriteError, 0, kKeyMediumError);
    // The counts move only after the bytes were stored, so a failed write leaves the append
    // position where it was.
    imageBytes_ += size;
    written_ += sectors;
    ClearSense();
    return true;
}

bool CDImageDevice::FlushCache(uint32_t, bool)
{
    if (trackOpen_) {
        TrackLayout& track = layout_.tracks.back();
        // This takes the stored sector count as the address after the last sector: a track from
        // -150 with 1000 sectors stored gets 1150, one from 1000 with 1500 stored in all gets 500.
        track.size = static_cast<int32_t>(written_) - track.startSector;
        trackOpen_ = false;
    }
    // The track is already closed here, so it stays closed when this fails, and a repeated flush
    // leaves the layout alone.
    return FlushImage("FlushCache");
}

}  // namespace DrvLib
