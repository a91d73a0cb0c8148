// ForwardingDevice: a recorder that hands every operation unchanged to the
// recorder it wraps and answers with its answer. A wrapper derives from it
// and overrides only the operations it changes (the Mount Rainier decorator
// its reads). It owns the wrapped recorder.
#pragma once

#include "devices/recorder/MMDevice.h"

#include <memory>

namespace DrvLib {

class ForwardingDevice : public MMDevice {
public:
    explicit ForwardingDevice(MMDevice* inner);  // takes ownership
    ~ForwardingDevice() override;

    MMDevice& GetWrapped() { return *inner_; }

    // Identity and status.
    const uint8_t* GetSenseData() override;
    TransportStatus GetStatus() override;
    const DeviceInfo& GetDeviceInfo() override;
    Driver* GetDriver() override;
    void NoOperation() override;
    KString GetDeviceID() override;
    IDiscID* CreateDiscID() override;
    void SetCloseAfterEachCommand(bool close) override;

    // Unit and medium handling.
    bool TestUnitReady(uint32_t timeoutMs) override;
    bool LoadMedium(bool eject) override;
    bool StartStopUnit(bool start) override;
    bool Blank(uint8_t blankingType) override;

    // Mode pages.
    bool GetWriteParams(uint8_t* page) override;
    bool SetWriteParams(const uint8_t* page) override;
    bool GetErrorRecoveryParams(uint8_t* page) override;
    bool SetErrorRecoveryParams(const uint8_t* page) override;

    // Tracks, sessions and disc structure.
    bool CloseTrackSession(bool closeSession) override;
    bool CloseTrackDVD(uint8_t closeFunction, uint16_t number) override;
    bool RequestSense(uint8_t* sense) override;
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override;
    bool ReadDiscInformation(uint8_t* info) override;
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    bool GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType) override;
    bool ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes) override;
    bool FlushCache(uint32_t timeoutMs, bool immediate) override;
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override;
    bool ReserveTrack(uint32_t sizeOrAddress, bool byAddress) override;

    // Reading.
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) override;
    bool ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer) override;
    bool SendOPC() override;
    bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) override;
    bool SendDVDStructure(uint8_t format, CommandBuffer* buffer) override;
    bool Inquiry(uint8_t* data) override;
    bool LockMedium(bool lock) override;

    // Writing.
    bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag) override;
    bool SendCueSheet(const CueSheet& sheet) override;
    void Rewind() override;
    bool FormatUnit(const uint8_t* parameterList) override;

    // Capabilities.
    bool GetCDDVDCapabilities(uint8_t* record) override;
    bool IsPOWFeatureCurrent() override;
    bool WaitForReady(int32_t timeoutMs, int32_t intervalMs) override;
    KString GetName() override;
    MediumType GetMediumType() override;
    bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) override;
    bool GetWriteModes(DeviceFeatureSet* modes) override;
    bool GetMaxWriteSpeed(uint32_t* kbPerSecond) override;
    bool GetMaxReadSpeed(uint32_t* kbPerSecond) override;
    bool GetCurrentReadSpeed(uint32_t* kbPerSecond) override;
    bool GetCurrentWriteSpeed(uint32_t* kbPerSecond) override;
    bool GetReadSpeeds(SpeedSet& speeds) override;
    bool GetWriteSpeeds(SpeedSet& speeds) override;
    bool SetWriteSpeed(const Speed& speed) override;
    bool SetReadSpeed(const Speed& speed) override;
    bool GetDeviceInfoEx(DeviceInfoEx* info) override;
    bool SetRegionalCode(int region) override;

    // System integration.
    bool EnableMediaChangeNotification(bool enable) override;
    int PrepareExclusiveUse(TaskList* tasks) override;
    int EndExclusiveUse(TaskList* tasks) override;
    bool GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer) override;
    int CompleteWriting() override;
    void DiscardWriting() override;

private:
    std::unique_ptr<MMDevice> inner_;
};

}  // namespace DrvLib
