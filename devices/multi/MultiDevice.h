// MultiDevice: several recorders driven as one. When the host selects several
// burners, the registry wraps them into one composite, and every job drives it
// exactly as it would drive a single recorder: each operation goes to all of
// the members and their answers are merged into one. Writing is the
// exception: Write10 hands each block to a MultiWriter, which keeps one writer
// thread per member so that the members write in parallel.
//
// After a failure the caller reads GetSenseData and GetStatus, which answer
// for the member that failed, or with the composite's own sense when the
// members disagree (00/FFh/01h: the discs are not identical; 00/FFh/02h: no
// common write speed); GetName names the member that failed, once. An
// output a single recorder lets its caller leave out (null) may be left out
// here too; what every member refuses (a null page) the first refuses.
//
// The composite is used by one thread at a time, like any recorder. While its
// writer exists the members are written by the writer's threads, so nothing
// but Write10, ReadBufferCapacity and FlushCache may reach them then; the
// composite's own sense and status answer for the writer meanwhile.
// FlushCache finishes the writer (every member writes and flushes what it
// took); without a writer it flushes every member.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/multi/MultiWriter.h"
#include "devices/recorder/IMultiDevice.h"
#include "devices/recorder/MMDevice.h"

namespace DrvLib {

class MultiDevice : public MMDevice, public IMultiDevice {
public:
    MultiDevice();
    // Stops and joins the writer's threads first, then deletes the members.
    ~MultiDevice() override;

    // Takes ownership of a member (null is ignored) and appends its path to
    // the composite's.
    void AddDevice(MMDevice* device);

    // IMultiDevice.
    int GetDeviceCount() override;
    MMDevice* GetDevice(int index) override;

    // MMDevice.
    const uint8_t* GetSenseData() override;
    TransportStatus GetStatus() override;
    const DeviceInfo& GetDeviceInfo() override { return info_; }
    Driver* GetDriver() override;
    void NoOperation() override;
    KString GetDeviceID() override { return KString(); }
    void SetCloseAfterEachCommand(bool close) override;
    bool TestUnitReady(uint32_t timeoutMs) override;
    bool LoadMedium(bool eject) override;
    bool StartStopUnit(bool) override { return true; }
    bool Blank(uint8_t blankingType) override;
    bool GetWriteParams(uint8_t* page) override;
    bool SetWriteParams(const uint8_t* page) override;
    bool GetErrorRecoveryParams(uint8_t* page) override;
    bool SetErrorRecoveryParams(const uint8_t* page) override;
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
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) override;
    bool ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer) override;
    bool SendOPC() override;
    bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) override;
    bool SendDVDStructure(uint8_t format, CommandBuffer* buffer) override;
    bool Inquiry(uint8_t* data) override;
    bool LockMedium(bool lock) override;
    bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool SendCueSheet(const CueSheet& sheet) override;
    void Rewind() override;
    bool FormatUnit(const uint8_t* parameterList) override;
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
    bool EnableMediaChangeNotification(bool enable) override;
    // Every member in order. At the first refusal the job does not begin:
    // the members before it give back what they took (EndExclusiveUse,
    // DiscardWriting: an image recorder's new image is removed) and the one
    // that refused is blamed; its answer is returned.
    int PrepareExclusiveUse() override;
    int EndExclusiveUse(bool ejectAfterJob) override;
    bool GetEventStatusNotification(uint8_t, CommandBuffer*) override { return false; }
    // Every member completes (after the writer has written what it holds);
    // the first failure's code, its member blamed.
    int CompleteWriting() override;
    // Stops the writer, then every member discards.
    void DiscardWriting() override;
    // The first member's that names one (both).
    KString GetWriteFailureCause() override;
    KString GetUncreatedFile() override;

private:
    // The first non-empty answer of the members to ask.
    KString FirstNamed(KString (MMDevice::*ask)());
    template <class Call>
    bool AllSucceed(Call call);
    // Each member in turn answers into a scratch buffer of the caller's size;
    // the first answer goes to the caller and every later one must equal it.
    // sameDataBlames: whether different data blame the member (else the
    // composite's own 00/FFh/01h, no member blamed).
    template <class Call>
    bool Compare(CommandBuffer* buffer, bool differenceBlames, Call call);
    template <class Call>
    bool MergeSpeedSets(SpeedSet& speeds, Call call);
    template <class Call>
    bool SmallestSpeed(uint32_t* kbPerSecond, Call call);

    bool Blame(size_t index);  // records the member, answers false
    void SetOwnSense(uint8_t key, uint8_t asc, uint8_t ascq);
    bool Disagree();  // own sense 00/FFh/01h, no member blamed, false
    bool WriterStatus(bool ok);

    std::unique_ptr<IMultiWriter> writer_;
    std::vector<std::unique_ptr<MMDevice>> members_;
    int failedMember_ = -1;
    uint8_t ownSense_[kSenseBufferSize] = {};
    TransportStatus ownStatus_;
    bool leadIn_ = false;
    DeviceInfo info_;
};

// True for a multi-recorder device whose members all hold a DVD-RW
// (restricted overwrite or sequential), and for one without members; false
// for any other device.

}  // namespace DrvLib
