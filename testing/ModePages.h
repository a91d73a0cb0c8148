// ModePages: the mode pages of the emulated drive (MMC-6 7): Read/Write Error
// Recovery (01h), Write Parameters (05h), CD/DVD Capabilities (2Ah) and,
// when the model has it, 2Dh. MODE SENSE (10) builds them; MODE SELECT (10)
// checks and stores 01h and 05h.
#pragma once

#include "testing/DriveModel.h"
#include "testing/ScsiReply.h"
#include "testing/SpeedTable.h"

#include <array>
#include <cstdint>

namespace Testing {

class EmulatedMedium;

class ModePages {
public:
    static constexpr size_t kWritePageSize = 56;  // page length 36h
    static constexpr size_t kErrorPageSize = 12;  // page length 0Ah

    ModePages();

    // The whole MODE SENSE (10) reply: 8-byte header and the page(s).
    // pageControl: 0 current, 1 changeable, 2 default, 3 saved.
    MmcResult Sense(uint8_t pageCode, uint8_t pageControl, const DriveModel& model, const SpeedTable& speeds,
                    ReplyBuffer& out) const;
    // The MODE SELECT (10) parameter list: header, block descriptors, pages.
    MmcResult Select(const uint8_t* list, size_t length, const DriveModel& model, const EmulatedMedium* medium);

    // Write Parameters fields (MMC-6 7.5.4).
    const std::array<uint8_t, kWritePageSize>& GetWritePage() const { return write_; }
    uint8_t GetWriteType() const { return write_[2] & 0x0F; }
    bool GetTestWrite() const { return (write_[2] & 0x10) != 0; }
    uint8_t GetMultiSession() const { return write_[3] >> 6; }
    uint8_t GetTrackMode() const { return write_[3] & 0x0F; }
    uint8_t GetDataBlockType() const { return write_[4] & 0x0F; }
    uint8_t GetSessionFormat() const { return write_[8]; }
    // MCN and ISRC of the page (empty when their valid bits are clear).
    std::string GetMcn() const;
    std::string GetIsrc() const;

    // Drops stored changes (power-on state).
    void Reset();

private:
    MmcResult SelectWritePage(const uint8_t* page, size_t length, const DriveModel& model,
                              const EmulatedMedium* medium);
    void AppendCapabilities(uint8_t pageControl, const DriveModel& model, const SpeedTable& speeds,
                            ReplyBuffer& out) const;

    std::array<uint8_t, kWritePageSize> write_{};
    std::array<uint8_t, kErrorPageSize> error_{};
};

// Host data bytes of one sector for a Write Parameters data block type (0 when unknown).
uint32_t DataBlockSize(uint8_t dataBlockType);

}  // namespace Testing
