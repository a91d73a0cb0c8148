// MRWDeviceDecorator: a recorder holding a Mount Rainier (MRW) formatted disc
// in a drive that does not translate addresses itself. MRW interleaves spare
// areas with the data, so a logical sector number is not the physical one;
// the decorator lets file-system and disc readers address the disc by logical
// sector. Every operation goes unchanged to the wrapped recorder, except
// Read10, which reads each sector at its physical address. Everything else
// (ReadCD, Write10, ReadTrackInformation, ReadCapacity, ...) sees physical
// addresses. The decorator owns the recorder it wraps.
//
// A drive that knows Mount Rainier reports feature 0028h current while such a
// disc is in it and translates by itself; wrapping it would translate twice
// (see NeedsMountRainierTranslation).
#pragma once

#include <cstdint>
#include <memory>

#include "devices/recorder/MMDevice.h"

namespace DrvLib {

class MRWDeviceDecorator : public MMDevice {
public:
    explicit MRWDeviceDecorator(MMDevice* device);  // takes ownership
    ~MRWDeviceDecorator() override;

    MMDevice& GetWrapped() { return *device_; }

    const uint8_t* GetSenseData() override { return device_->GetSenseData(); }
    TransportStatus GetStatus() override { return device_->GetStatus(); }
    const DeviceInfo& GetDeviceInfo() override { return device_->GetDeviceInfo(); }
    Driver* GetDriver() override { return device_->GetDriver(); }
    void NoOperation() override { device_->NoOperation(); }
    KString GetDeviceID() override { return device_->GetDeviceID(); }
    IDiscID* CreateDiscID() override { return device_->CreateDiscID(); }
    void SetCloseAfterEachCommand(bool close) override { device_->SetCloseAfterEachCommand(close); }
    bool TestUnitReady(uint32_t timeoutMs) override { return device_->TestUnitReady(timeoutMs); }
    bool LoadMedium(bool eject) override { return device_->LoadMedium(eject); }
    bool StartStopUnit(bool start) override { return device_->StartStopUnit(start); }
    bool Blank(uint8_t blankingType) override { return device_->Blank(blankingType); }
    bool GetWriteParams(uint8_t* page) override { return device_->GetWriteParams(page); }
    bool SetWriteParams(const uint8_t* page) override { return device_->SetWriteParams(page); }
    bool GetErrorRecoveryParams(uint8_t* page) override { return device_->GetErrorRecoveryParams(page); }
    bool SetErrorRecoveryParams(const uint8_t* page) override { return device_->SetErrorRecoveryParams(page); }
    bool CloseTrackSession(bool closeSession) override { return device_->CloseTrackSession(closeSession); }
    bool CloseTrackDVD(uint8_t closeFunction, uint16_t number) override
    {
        return device_->CloseTrackDVD(closeFunction, number);
    }
    bool RequestSense(uint8_t* sense) override { return device_->RequestSense(sense); }
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override
    {
        return device_->ReadTOC(format, buffer, trackOrSession, msf, control);
    }
    bool ReadDiscInformation(uint8_t* info) override { return device_->ReadDiscInformation(info); }
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override
    {
        return device_->ReadTrackInformation(addressOrNumber, info, addressType);
    }
    bool GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType) override
    {
        return device_->GetFormatCapacity(capacity, blockLength, descriptorType);
    }
    bool ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes) override
    {
        return device_->ReadBufferCapacity(bufferLength, freeBytes);
    }
    bool FlushCache(uint32_t timeoutMs, bool immediate) override { return device_->FlushCache(timeoutMs, immediate); }
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override
    {
        return device_->ReadCapacity(lastLba, blockLength);
    }
    bool ReserveTrack(uint32_t sizeOrAddress, bool byAddress) override
    {
        return device_->ReserveTrack(sizeOrAddress, byAddress);
    }
    // Reads count sectors of 2048 bytes from logical lba on, one physical
    // sector at a time; the first failure ends the call with the sectors read
    // so far in the buffer and the wrapped recorder's sense.
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) override
    {
        return device_->ReadCD(lba, count, flags, subChannel, buffer);
    }
    bool ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer) override
    {
        return device_->ReadSubChannel(format, track, buffer);
    }
    bool SendOPC() override { return device_->SendOPC(); }
    bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) override
    {
        return device_->ReadDVDStructure(mediaType, layer, format, buffer);
    }
    bool SendDVDStructure(uint8_t format, CommandBuffer* buffer) override
    {
        return device_->SendDVDStructure(format, buffer);
    }
    bool Inquiry(uint8_t* data) override { return device_->Inquiry(data); }
    bool LockMedium(bool lock) override { return device_->LockMedium(lock); }
    bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override
    {
        return device_->Write10(lba, count, buffer);
    }
    bool Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag) override
    {
        return device_->Write12(lba, count, buffer, streaming, secondFlag);
    }
    bool SendCueSheet(const CueSheet& sheet) override { return device_->SendCueSheet(sheet); }
    void Rewind() override { device_->Rewind(); }
    bool FormatUnit(const uint8_t* parameterList) override { return device_->FormatUnit(parameterList); }
    bool GetCDDVDCapabilities(uint8_t* record) override { return device_->GetCDDVDCapabilities(record); }
    bool IsPOWFeatureCurrent() override { return device_->IsPOWFeatureCurrent(); }
    bool WaitForReady(int32_t timeoutMs, int32_t intervalMs) override
    {
        return device_->WaitForReady(timeoutMs, intervalMs);
    }
    KString GetName() override { return device_->GetName(); }
    MediumType GetMediumType() override { return device_->GetMediumType(); }
    bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) override
    {
        return device_->GetCapabilities(capabilities, requestedMask);
    }
    bool GetWriteModes(DeviceFeatureSet* modes) override { return device_->GetWriteModes(modes); }
    bool GetMaxWriteSpeed(uint32_t* kbPerSecond) override { return device_->GetMaxWriteSpeed(kbPerSecond); }
    bool GetMaxReadSpeed(uint32_t* kbPerSecond) override { return device_->GetMaxReadSpeed(kbPerSecond); }
    bool GetCurrentReadSpeed(uint32_t* kbPerSecond) override { return device_->GetCurrentReadSpeed(kbPerSecond); }
    bool GetCurrentWriteSpeed(uint32_t* kbPerSecond) override { return device_->GetCurrentWriteSpeed(kbPerSecond); }
    bool GetReadSpeeds(SpeedSet& speeds) override { return device_->GetReadSpeeds(speeds); }
    bool GetWriteSpeeds(SpeedSet& speeds) override { return device_->GetWriteSpeeds(speeds); }
    bool SetWriteSpeed(const Speed& speed) override { return device_->SetWriteSpeed(speed); }
    bool SetReadSpeed(const Speed& speed) override { return device_->SetReadSpeed(speed); }
    bool GetDeviceInfoEx(DeviceInfoEx* info) override { return device_->GetDeviceInfoEx(info); }
    bool SetRegionalCode(int region) override { return device_->SetRegionalCode(region); }
    bool EnableMediaChangeNotification(bool enable) override { return device_->EnableMediaChangeNotification(enable); }
    int PrepareExclusiveUse() override { return device_->PrepareExclusiveUse(); }
    int EndExclusiveUse(bool ejectAfterJob) override { return device_->EndExclusiveUse(ejectAfterJob); }
    int CompleteWriting() override { return device_->CompleteWriting(); }
    void DiscardWriting() override { device_->DiscardWriting(); }
    bool GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer) override
    {
        return device_->GetEventStatusNotification(classRequest, buffer);
    }

private:
    std::unique_ptr<MMDevice> device_;
};

// The physical sector of a logical one on a Mount Rainier disc: after every
// 4352 logical sectors come 256 sectors of spare area, and logical sector 0
// lies at physical sector 1280 (unsigned 32-bit arithmetic).
uint32_t MountRainierPhysicalAddress(uint32_t logical);

// Whether the disc in a recorder carries the Mount Rainier tables: the sector
// 32 before the end of track 1 begins with "SIP" and the one 288 before it
// with "SDT". False when any of the reads fails.
bool IsMRWFormatted(MMDevice& device);

// Whether the drive translates Mount Rainier addresses itself: it reports the
// Mount Rainier feature (0028h, MMC-6 5.3.13) current.
bool IsMountRainierFeatureCurrent(MMDevice& device);

// Whether the recorder's reads need the decorator: a Mount Rainier disc in a
// drive that does not translate by itself.
bool NeedsMountRainierTranslation(MMDevice& device);

}  // namespace DrvLib
