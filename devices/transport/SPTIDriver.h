// SPTIDriver: the pass-through transport's driver. A scan lists the
// recorders the platform offers (platform/RecorderBackend.h), names each by
// its drive letter (platform/DriveLetters.h) and identifies it with an
// INQUIRY of its own; CreateDevice opens one as an SPTIDevice.
#pragma once

#include "devices/recorder/Driver.h"
#include "devices/transport/SPTIDevice.h"

#include <vector>

class ILogger;

namespace DrvLib {

class SPTIDriver : public Driver {
public:
    // Time-out of the identifying INQUIRY of a scan.
    static constexpr uint32_t kScanInquiryTimeoutMs = 10000;

    // A new driver with an empty table; touches no recorder.
    static SPTIDriver* Create(CallBacks* events, ILogger* logger = nullptr);

    bool Scan() override;
    int GetDeviceCount() override;
    DeviceInfo GetDeviceDescriptor(int index) override;
    MMDevice* CreateDevice(int index) override;
    KString GetDeviceID(MMDevice* device) override;
    int GetMode() override { return 0; }

    // A copy of a table row (false for an index outside the table).
    bool GetEntry(int index, SPTIEntry* entry);

protected:
    SPTIDriver(CallBacks* events, ILogger* logger) : Driver(events), logger_(logger) {}

private:
    // Fills an entry for the recorder at position in the platform's list;
    // false when it cannot be opened, has no letter or does not answer.
    bool FillEntry(const Platform::RecorderDescriptor& recorder, size_t position, uint8_t* noAddressCount,
                   SPTIEntry* entry);

    ILogger* logger_;
    std::vector<SPTIEntry> table_;  // under tableMutex_
};

}  // namespace DrvLib
