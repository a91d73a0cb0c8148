// MinimalTransport: the smallest transport of the command layer over the
// platform's recorder operations, for tests: MinimalDriver lists every
// recorder the registered backends offer (the emulated ones included) and
// MinimalDevice sends each command block through its RecorderLink.
#pragma once

#include "devices/mmc/PhysicalDevice.h"
#include "devices/recorder/Driver.h"
#include "platform/RecorderBackend.h"

#include <memory>
#include <vector>

class ILogger;

namespace Testing {

class MinimalDriver;

class MinimalDevice : public DrvLib::PhysicalDevice {
public:
    MinimalDevice(MinimalDriver* driver, const DrvLib::DeviceInfo& info, std::unique_ptr<Platform::RecorderLink> link,
                  ILogger* logger);
    ~MinimalDevice() override;

    bool Execute(const DrvLib::CommandBlock& block, uint32_t timeoutMs, DrvLib::CommandBuffer* buffer,
                 int direction) override;
    const uint8_t* GetSenseData() override { return sense_; }
    DrvLib::TransportStatus GetStatus() override { return status_; }
    DrvLib::Driver* GetDriver() override;
    KString GetDeviceID() override;
    bool EnableMediaChangeNotification(bool enable) override;
    int PrepareExclusiveUse() override;
    int EndExclusiveUse(bool ejectAfterJob) override;

    // Sleeps of the readiness wait are counted, not waited.
    long long GetSleptMs() const { return slept_; }

protected:
    void SleepMs(int ms) override { slept_ += ms; }

private:
    MinimalDriver* driver_;
    std::unique_ptr<Platform::RecorderLink> link_;
    uint8_t sense_[DrvLib::kSenseBufferSize] = {};
    DrvLib::TransportStatus status_;
    bool exclusive_ = false;
    long long slept_ = 0;
};

class MinimalDriver : public DrvLib::Driver {
public:
    // logger: given to every device (null: the process logger).
    explicit MinimalDriver(ILogger* logger = nullptr) : Driver(nullptr), logger_(logger) {}

    bool Scan() override;
    int GetDeviceCount() override;
    DrvLib::DeviceInfo GetDeviceDescriptor(int index) override;
    DrvLib::MMDevice* CreateDevice(int index) override;
    KString GetDeviceID(DrvLib::MMDevice* device) override;
    int GetMode() override { return 0; }
    // The index of the recorder with that node, -1 when the scan did not find it.
    int IndexOf(const KString& node);

private:
    struct Entry {
        DrvLib::DeviceInfo info;
        KString node;
    };
    std::vector<Entry> entries_;
    ILogger* logger_;
};

}  // namespace Testing
