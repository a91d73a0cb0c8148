// SPTIDevice: a recorder reached through the pass-through transport. Each
// command block of the command layer goes to the recorder's link
// (platform/RecorderBackend.h) with the caller's time-out; the device keeps
// the sense data and transport status of the last command.
//
// Every command starts with a cleared sense buffer. When the command never
// completed at the drive (the link could not be opened, the system refused
// the request, the time-out ran out) the status is {4, host status, 0} and the
// sense is the synthetic one of TransportSense.h. A RECOVERED ERROR (sense
// key 1) is success; it is logged.
//
// Exclusive use holds the link's exclusive use for the job
// (Result::DeviceLocked (183) when another program or job holds the recorder);
// the link stays open while it is held, even when commands ask to close it
// after each one.
#pragma once

#include "devices/mmc/PhysicalDevice.h"
#include "platform/RecorderBackend.h"

#include <memory>

namespace DrvLib {

class SPTIDriver;

// One row of the pass-through driver's device table.
struct SPTIEntry {
    DeviceInfo info;
    uint8_t inquiry[96] = {};  // the drive's 56-byte INQUIRY reply, then zeros
    KString interfacePath;     // the recorder's node ("/dev/sr0")
};

class SPTIDevice : public PhysicalDevice {
public:
    // Retains driver; the link is opened by Open.
    SPTIDevice(SPTIDriver* driver, const SPTIEntry& entry, ILogger* logger = nullptr);
    ~SPTIDevice() override;

    bool Execute(const CommandBlock& block, uint32_t timeoutMs, CommandBuffer* buffer, int direction) override;
    // Opens the recorder (read-write, else read-only); true when it is open.
    virtual bool Open();
    virtual void Close();

    void SetCloseAfterEachCommand(bool close) override;
    const uint8_t* GetSenseData() override { return sense_; }
    TransportStatus GetStatus() override { return status_; }
    Driver* GetDriver() override;
    KString GetDeviceID() override;
    int PrepareExclusiveUse() override;
    int EndExclusiveUse(bool ejectAfterJob) override;
    bool EnableMediaChangeNotification(bool enable) override;
    bool GetDeviceInfoEx(DeviceInfoEx* info) override;

    const SPTIEntry& GetEntry() const { return entry_; }
    bool IsOpen() const { return link_ != nullptr; }

private:
    void FailWithoutDrive(bool timedOut, uint8_t hostStatus);

    SPTIDriver* driver_;
    SPTIEntry entry_;
    std::unique_ptr<Platform::RecorderLink> link_;
    bool closeAfterEachCommand_ = false;
    bool exclusive_ = false;
    uint8_t sense_[kSenseBufferSize] = {};
    TransportStatus status_{};
};

}  // namespace DrvLib
