#include "devices/image/CDImageDevice.h"

#include "foundation/ByteOrder.h"

#include <cstring>

namespace DrvLib {

namespace {

constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscInvalidParameter = 0x26;
constexpr uint8_t kKeyIllegalRequest = 0x05;
constexpr uint8_t kWriteTypeRaw = 3;
constexpr uint8_t kAscWriteError = 0x0C;
constexpr uint8_t kKeyMediumError = 0x03;
constexpr uint32_t kInvisibleTrack = 255;
constexpr uint8_t kAddressIsSession = 2;
// The gap a recorder leaves behind a closed track before the next one.
constexpr uint32_t kTrackGap = 152;

// The fields every track record shares (MMC-6 6.27.3), numbers in host order.
void StartTrackRecord(uint8_t* info, uint32_t track, uint32_t session)
{
    std::memset(info, 0, kTrackInformationSize);
    StoreHost16(info + 0, 38);
    info[2] = static_cast<uint8_t>(track);
    info[3] = static_cast<uint8_t>(session);
    info[5] = 0x04;  // track mode 4: data, recorded uninterrupted
    info[6] = 0x01;  // data mode 1
    info[7] = 0x01;  // next writable address valid
}

}  // namespace

MediumType CDImageDevice::GetMediumType() { return MediumType(MediumType::kCDRW); }

void CDImageDevice::AddTrack(int32_t start, int32_t size)
{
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
    if (info == nullptr)
        return Fail("ReadDiscInformation", kAscInvalidField, 0);
    std::memset(info, 0, kDiscInformationSize);
    StoreHost16(info + 0, 0x38);
    info[3] = 1;  // first track on the disc
    if (layout_.tracks.empty()) {
        info[2] = 0x10;  // erasable, empty session, empty disc
        info[5] = 1;     // first and last track in the last session
        info[6] = 1;
        info[7] &= 0x03;
        StoreHost32(info + 16, 0x005F0000);  // last session's lead-in start 95:00:00
        StoreHost32(info + 20, 0x00460000);  // last possible lead-out start 70:00:00
    } else {
        info[2] = 0x1E;  // erasable, complete session, complete disc
        info[4] = static_cast<uint8_t>(layout_.sessions.size());
        info[5] = static_cast<uint8_t>(layout_.sessions.back().firstTrack);
        info[6] = static_cast<uint8_t>(layout_.sessions.back().lastTrack);
        info[7] = static_cast<uint8_t>((info[7] & 0x03) | 0x0C);
        StoreHost32(info + 16, 0x00FFFFFF);
        StoreHost32(info + 20, 0x00FFFFFF);
    }
    ClearSense();
    return true;
}

bool CDImageDevice::ReadTrackInformation(uint32_t number, uint8_t* info, uint8_t addressType)
{
    if (info == nullptr)
        return Fail("ReadTrackInformation", kAscInvalidField, 0);
    if (addressType == kAddressIsSession && number != 0 && number < layout_.sessions.size())
        number = layout_.sessions[number].firstTrack;
    if (number == kInvisibleTrack) {
        std::memset(info, 0, kTrackInformationSize);
        StoreHost16(info + 0, 38);
        info[7] = 0x01;
        uint32_t next = 0;
        if (!layout_.tracks.empty()) {
            const TrackLayout& last = layout_.tracks.back();
            next = static_cast<uint32_t>(last.startSector + last.size) + kTrackGap;
        }
        StoreHost32(info + 12, next);
    } else if (number == 1 && layout_.sessions.empty()) {
        StartTrackRecord(info, 1, 1);
        StoreHost32(info + 16, 0xFFFFFF00);  // free blocks
        StoreHost32(info + 24, 0xFFFFFF00);  // track size
    } else if (number >= 1 && number <= layout_.tracks.size()) {
        const TrackLayout& track = layout_.tracks[number - 1];
        StartTrackRecord(info, number, static_cast<uint32_t>(track.session));
        StoreHost32(info + 8, static_cast<uint32_t>(track.startSector));
        StoreHost32(info + 24, static_cast<uint32_t>(track.size));
    } else {
        return Fail("ReadTrackInformation", kAscInvalidField, 0);
    }
    ClearSense();
    return true;
}

bool CDImageDevice::SetWriteParams(const uint8_t* page)
{
    if (page != nullptr && (page[2] & 0x0F) == kWriteTypeRaw && !TakesRawWriting())
        return Fail("SetWriteParams", kAscInvalidParameter, 0, kKeyIllegalRequest);
    return ImageDeviceBase::SetWriteParams(page);
}

bool CDImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return AppendSectors(lba, count, data);
}

void CDImageDevice::OpenTrack(int32_t start)
{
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
    const int64_t kept = lba >= 0 ? count : int64_t{lba} + count;
    if (kept <= 0) {
        ClearSense();
        return true;
    }
    const uint32_t sectorSize = data.length / count;
    const uint8_t* from = data.data + (uint64_t(count) - uint64_t(kept)) * sectorSize;
    return AppendBytes(from, uint64_t(kept) * sectorSize, static_cast<uint32_t>(kept));
}

bool CDImageDevice::AppendBytes(const uint8_t* bytes, uint64_t size, uint32_t sectors)
{
    // Sectors are stored in the order received, at the end of what was written.
    if (!PutBytes(imageBytes_, bytes, size))
        return Fail("WriteSectors", kAscWriteError, 0, kKeyMediumError);
    imageBytes_ += size;
    written_ += sectors;
    ClearSense();
    return true;
}

bool CDImageDevice::FlushCache(uint32_t, bool)
{
    if (trackOpen_) {
        TrackLayout& track = layout_.tracks.back();
        track.size = static_cast<int32_t>(written_) - track.startSector;
        trackOpen_ = false;
    }
    return FlushImage("FlushCache");
}

}  // namespace DrvLib
