// ASPIDevice: a recorder reached through an ASPI layer. Each command block
// is sent as an execute request (SRB) through the layer's send function; a
// request still pending is waited for on its completion event, at most
// max(time-out, 10 s).
//
// The request block and its event live as long as the device. The sense
// area is cleared before every command; a request that never completed at
// the drive (host adapter status not 0, or the wait ran out: status 4, host
// adapter status 9) carries the synthetic sense of TransportSense.h.
#pragma once

#include "devices/mmc/PhysicalDevice.h"
#include "platform/AspiLayer.h"
#include "platform/CompletionEvent.h"

class LanguageManager;

namespace DrvLib {

class ASPIDriver;

class ASPIDevice : public PhysicalDevice {
public:
    static constexpr uint32_t kMinimumWaitMs = 10000;

    ASPIDevice(ASPIDriver* driver, const DeviceInfo& info, Platform::Aspi::SendCommandFunction send,
               LanguageManager* texts, ILogger* logger = nullptr);
    ~ASPIDevice() override;

    bool Execute(const CommandBlock& block, uint32_t timeoutMs, CommandBuffer* buffer, int direction) override;

    const uint8_t* GetSenseData() override { return request_.senseArea; }
    TransportStatus GetStatus() override;
    Driver* GetDriver() override;
    KString GetDeviceID() override;
    bool EnableMediaChangeNotification(bool enable) override;
    bool GetDeviceInfoEx(DeviceInfoEx* info) override;

    // The address the requests go to (the scan's probe device moves it).
    void SetAddress(uint8_t adapter, uint8_t target, uint8_t lun);

protected:
    // Waits for the pending request's event; true when it was set.
    virtual bool WaitForCompletion(uint32_t timeoutMs) { return event_.Wait(timeoutMs); }

private:
    ASPIDriver* driver_;
    Platform::Aspi::SendCommandFunction send_;
    LanguageManager* texts_;
    Platform::Aspi::SrbExecute request_{};
    Platform::CompletionEvent event_;
};

}  // namespace DrvLib
