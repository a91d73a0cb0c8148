#include "devices/image/DVDImageDevice.h"

#include "foundation/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

// Disc information (MMC-6 6.22.3) of a complete, formatted single-session
// disc, numbers in host order.
void FillDiscInformation(uint8_t* info)
{
    std::memset(info, 0, kDiscInformationSize);
    StoreHost16(info + 0, 0x38);
    info[2] = 0x1E;  // erasable, last session complete, disc complete
    info[3] = 1;     // first track on disc
    info[4] = 1;     // number of sessions
    info[5] = 1;     // first track in last session
    info[6] = 1;     // last track in last session
    info[7] = 0x03;  // background format complete
}

// Track information (MMC-6 6.27.3) of the one data track, numbers in host order.
void FillTrackInformation(uint8_t* info, uint32_t trackSize, uint32_t lastRecorded)
{
    std::memset(info, 0, kTrackInformationSize);
    StoreHost16(info + 0, 38);
    info[2] = 1;                 // track number
    info[3] = 1;                 // session number
    info[5] = 0x04;              // track mode 4
    info[6] = 0x01;              // data mode 1
    info[7] = 0x01;              // next writable address valid
    StoreHost32(info + 8, 0);    // track start
    StoreHost32(info + 12, 0);   // next writable address
    StoreHost32(info + 16, 0);   // free blocks
    StoreHost32(info + 20, 16);  // fixed packet size
    StoreHost32(info + 24, trackSize);
    StoreHost32(info + 28, lastRecorded);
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
