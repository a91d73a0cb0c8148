// DVDImageDevice and BDREImageDevice: recorders that write a plain image of
// 2048-byte sectors, sector n at byte n x 2048, as the ISO 9660 and UDF
// builders lay a disc out. They present a formatted, overwritable medium
// with one open track (DVD+RW or BD-RE), so the write tasks of those media
// drive them.
#pragma once

#include "devices/image/ImageDeviceBase.h"

namespace DrvLib {

// What both answer alike: a complete, formatted disc of one session.
class OverwritableImageDevice : public ImageDeviceBase {
public:
    using ImageDeviceBase::ImageDeviceBase;

    bool ReadDiscInformation(uint8_t* info) override;
};

class DVDImageDevice : public OverwritableImageDevice {
public:
    // The sector count of a single-layer 4.7 GB disc, reported as the size
    // of its one track.
    static constexpr uint32_t kTrackSize = 2295104;

    using OverwritableImageDevice::OverwritableImageDevice;

    MediumType GetMediumType() override;
    // The same record for every track number.
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
};

class BDREImageDevice : public OverwritableImageDevice {
public:
    // Track size reported before anything was written.
    static constexpr uint32_t kBlankTrackSize = 20000000;

    using OverwritableImageDevice::OverwritableImageDevice;

    MediumType GetMediumType() override;
    // Track 1 only: its size covers what was written, rounded up to whole
    // 32-sector clusters with one cluster to spare.
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    // Sectors behind the highest one written read as zeros, as those of a
    // formatted disc do (the track reaches beyond them).
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;

    uint32_t GetHighestWrittenEnd() const { return highestWrittenEnd_; }

private:
    uint32_t highestWrittenEnd_ = 0;  // one past the highest sector written
};

}  // namespace DrvLib
