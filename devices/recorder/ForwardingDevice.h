// ForwardingDevice: a recorder that hands every operation unchanged to the
// recorder it wraps and answers with its answer. A wrapper derives from it
// and overrides only the operations it changes (the Mount Rainier decorator
// its reads). It owns the wrapped recorder.
#pragma once

#include "devices/recorder/MMDevice.h"

#include <memory>

namespace DrvLib {

// Each override makes a single call on inner_ with the same arguments and returns its result, so
// the wrapper keeps no state besides that pointer. An override in a derived class sees only calls
// made on the wrapper: when the wrapped recorder calls one of its own methods, that call does not
// come back to the wrapper. A new virtual operation of MMDevice needs its forwarding line here, or
// it will not reach the wrapped recorder.
class ForwardingDevice : public MMDevice {
public:
    // inner must not be null, since the methods use it unchecked, and the caller must not delete
    // it afterwards.
    explicit ForwardingDevice(MMDevice* inner);  // takes ownership
    ~ForwardingDevice() override;

    // Calls through this reference bypass the overrides of a derived class. It stays valid only as
    // long as the wrapper and must not be deleted. A dynamic_cast on the wrapper, like the one in
    // AllMembersHoldDVDMinusRW, examines the wrapper's own type; the wrapped recorder's type is
    // reached through here.
    MMDevice& GetWrapped() { return *inner_; }

    // Identity and status.
    const uint8_t* GetSenseData() override { return inner_->GetSenseData(); }
    // Status and sense data belong to the last command that reached the wrapped recorder. An
    // override that answers a command by itself leaves both as the command before it set them.
    TransportStatus GetStatus() override { return inner_->GetStatus(); }
    const DeviceInfo& GetDeviceInfo() override { return inner_->GetDeviceInfo(); }
    // The pointer is passed on without Retain, so the wrapper adds no reference of its own to the
    // driver.
    Driver* GetDriver() override { return inner_->GetDriver(); }
    void NoOperation() override { inner_->NoOperation(); }
    KString GetDeviceID() override { return inner_->GetDeviceID(); }
    IDiscID* CreateDiscID() override { return inner_->CreateDiscID(); }
    void SetCloseAfterEachCommand(bool close) override { inner_->SetCloseAfterEachCommand(close); }

    // Unit and medium handling.
    bool TestUnitReady(uint32_t timeoutMs) override { return inner_->TestUnitReady(timeoutMs); }
    bool LoadMedium(bool eject) override { return inner_->LoadMedium(eject); }
    bool StartStopUnit(bool start) override { return inner_->StartStopUnit(start); }
    bool Blank(uint8_t blankingType) override { return inner_->Blank(blankingType); }

    // Mode pages.
    bool GetWriteParams(uint8_t* page) override { return inner_->GetWriteParams(page); }
    bool SetWriteParams(const uint8_t* page) override { return inner_->SetWriteParams(page); }
    bool GetErrorRecoveryParams(uint8_t* page) override { return inner_->GetErrorRecoveryParams(page); }
    // Reading and setting this page belong together: DiscReader saves the page, changes it and
    // puts it back. An override that alters one of the two must keep such a round trip intact.
    bool SetErrorRecoveryParams(const uint8_t* page) override { return inner_->SetErrorRecoveryParams(page); }

    // Tracks, sessions and disc structure.
    bool CloseTrackSession(bool closeSession) override { return inner_->CloseTrackSession(closeSession); }
    bool CloseTrackDVD(uint8_t closeFunction, uint16_t number) override
    {
        return inner_->CloseTrackDVD(closeFunction, number);
    }
    bool RequestSense(uint8_t* sense) override { return inner_->RequestSense(sense); }
    // The buffer goes on by pointer, not as a copy, so the transferred count set for the command
    // lands in the caller's own CommandBuffer. An override that substitutes another buffer has to
    // carry that count back.
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override
    {
        return inner_->ReadTOC(format, buffer, trackOrSession, msf, control);
    }
    bool ReadDiscInformation(uint8_t* info) override { return inner_->ReadDiscInformation(info); }
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override
    {
        return inner_->ReadTrackInformation(addressOrNumber, info, addressType);
    }
    // The output pointers go on unchecked; which of them may be null is up to the wrapped
    // recorder.
    bool GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType) override
    {
        return inner_->GetFormatCapacity(capacity, blockLength, descriptorType);
    }
    bool ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes) override
    {
        return inner_->ReadBufferCapacity(bufferLength, freeBytes);
    }
    bool FlushCache(uint32_t timeoutMs, bool immediate) override { return inner_->FlushCache(timeoutMs, immediate); }
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override
    {
        return inner_->ReadCapacity(lastLba, blockLength);
    }
    bool ReserveTrack(uint32_t sizeOrAddress, bool byAddress) override
    {
        return inner_->ReserveTrack(sizeOrAddress, byAddress);
    }

    // Reading.
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override
    {
        return inner_->Read10(lba, count, buffer);
    }
    // Separate from Read10, and neither leads to the other here. DiscReader uses Read10 for
    // 2048-byte sectors and ReadCD for 2352 and 2448 bytes, so a wrapper that changes reading for
    // all three sizes must override both.
    bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) override
    {
        return inner_->ReadCD(lba, count, flags, subChannel, buffer);
    }
    bool ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer) override
    {
        return inner_->ReadSubChannel(format, track, buffer);
    }
    bool SendOPC() override { return inner_->SendOPC(); }
    bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) override
    {
        return inner_->ReadDVDStructure(mediaType, layer, format, buffer);
    }
    bool SendDVDStructure(uint8_t format, CommandBuffer* buffer) override
    {
        return inner_->SendDVDStructure(format, buffer);
    }
    bool Inquiry(uint8_t* data) override { return inner_->Inquiry(data); }
    bool LockMedium(bool lock) override { return inner_->LockMedium(lock); }

    // Writing.
    bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override
    {
        return inner_->Write10(lba, count, buffer);
    }
    // Write10 takes a 16-bit count and this one 32 bits, so 65536 sectors fit only here. The two
    // neighbouring bools would swap without a compiler error, so their order matters in every
    // override.
    bool Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag) override
    {
        return inner_->Write12(lba, count, buffer, streaming, secondFlag);
    }
    bool SendCueSheet(const CueSheet& sheet) override { return inner_->SendCueSheet(sheet); }
    void Rewind() override { inner_->Rewind(); }
    bool FormatUnit(const uint8_t* parameterList) override { return inner_->FormatUnit(parameterList); }

    // Capabilities.
    bool GetCDDVDCapabilities(uint8_t* record) override { return inner_->GetCDDVDCapabilities(record); }
    bool IsPOWFeatureCurrent() override { return inner_->IsPOWFeatureCurrent(); }
    // Both times are int32_t milliseconds, the whole wait first and then the interval; exchanged
    // arguments would still compile.
    bool WaitForReady(int32_t timeoutMs, int32_t intervalMs) override
    {
        return inner_->WaitForReady(timeoutMs, intervalMs);
    }
    KString GetName() override { return inner_->GetName(); }
    // IsDiscErasable and CanWriteDisc fall back on this answer, so an override that reports
    // another medium also changes what they allow.
    MediumType GetMediumType() override { return inner_->GetMediumType(); }
    bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) override
    {
        return inner_->GetCapabilities(capabilities, requestedMask);
    }
    bool GetWriteModes(DeviceFeatureSet* modes) override { return inner_->GetWriteModes(modes); }
    bool GetMaxWriteSpeed(uint32_t* kbPerSecond) override { return inner_->GetMaxWriteSpeed(kbPerSecond); }
    bool GetMaxReadSpeed(uint32_t* kbPerSecond) override { return inner_->GetMaxReadSpeed(kbPerSecond); }
    bool GetCurrentReadSpeed(uint32_t* kbPerSecond) override { return inner_->GetCurrentReadSpeed(kbPerSecond); }
    bool GetCurrentWriteSpeed(uint32_t* kbPerSecond) override { return inner_->GetCurrentWriteSpeed(kbPerSecond); }
    // The set goes on by reference and is filled in place, without a copy in the wrapper.
    bool GetReadSpeeds(SpeedSet& speeds) override { return inner_->GetReadSpeeds(speeds); }
    bool GetWriteSpeeds(SpeedSet& speeds) override { return inner_->GetWriteSpeeds(speeds); }
    bool SetWriteSpeed(const Speed& speed) override { return inner_->SetWriteSpeed(speed); }
    bool SetReadSpeed(const Speed& speed) override { return inner_->SetReadSpeed(speed); }
    // The wrapper does not zero the record; that stays with the caller, as fields without an
    // answer are left alone.
    bool GetDeviceInfoEx(DeviceInfoEx* info) override { return inner_->GetDeviceInfoEx(info); }
    bool SetRegionalCode(int region) override { return inner_->SetRegionalCode(region); }

    // System integration.
    bool EnableMediaChangeNotification(bool enable) override { return inner_->EnableMediaChangeNotification(enable); }
    // This and EndExclusiveUse must reach the same recorder, so a wrapper that redirects one has
    // to redirect the other. The int results are passed on without being interpreted.
    int PrepareExclusiveUse() override { return inner_->PrepareExclusiveUse(); }
    int EndExclusiveUse(bool ejectAfterJob) override { return inner_->EndExclusiveUse(ejectAfterJob); }
    bool GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer) override
    {
        return inner_->GetEventStatusNotification(classRequest, buffer);
    }
    // An override that writes elsewhere must also take over DiscardWriting and the two failure
    // queries below, which otherwise still speak for the wrapped recorder.
    int CompleteWriting() override { return inner_->CompleteWriting(); }
    void DiscardWriting() override { inner_->DiscardWriting(); }
    KString GetWriteFailureCause() override { return inner_->GetWriteFailureCause(); }
    KString GetUncreatedFile() override { return inner_->GetUncreatedFile(); }

private:
    // Deletes the wrapped recorder together with the wrapper. Members go after the destructor body
    // of a derived class has run, so that body may still send commands through inner_'s forwarding
    // methods.
    std::unique_ptr<MMDevice> inner_;
};

}  // namespace DrvLib
