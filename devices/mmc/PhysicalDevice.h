// PhysicalDevice: a real drive. It implements the recorder interface by
// building SCSI/MMC command blocks (MmcCommand.h) and handing each to
// Execute, which its transport implements. A command that fails leaves its
// sense data and transport status behind and writes one line to the log:
//   "PhysicalDevice(" + display name + ")::" + command + " failed : " + text
// where text is the sense as "KK/AA/QQ" or the operation's own reason.
//
// The device keeps the images of mode pages 05h and 01h as the drive last
// reported them, so that a MODE SELECT sends back a page the drive knows.
#pragma once

#include "devices/mmc/MmcCommand.h"
#include "devices/recorder/MMDevice.h"
#include "formats/mmc/ReplyView.h"
#include "foundation/ILogger.h"

#include <cstdint>
#include <vector>

class ILogger;
class SenseCode;

namespace DrvLib {

class PhysicalDevice : public MMDevice {
public:
    // logger: where failure lines go; null for the process logger.
    explicit PhysicalDevice(const DeviceInfo& info, ILogger* logger = nullptr);

    // The transport: sends one command block and records the transport status
    // and sense data. buffer is null for a command without data; direction 0
    // means data from the drive, non-zero data to the drive. The transport sets
    // buffer->transferred to the bytes really moved. True on success.
    virtual bool Execute(const CommandBlock& block, uint32_t timeoutMs, CommandBuffer* buffer, int direction) = 0;

    // MMDevice operations the command layer supplies.
    const DeviceInfo& GetDeviceInfo() override { return info_; }
    void NoOperation() override {}
    KString GetName() override { return info_.path; }
    bool TestUnitReady(uint32_t timeoutMs) override;
    bool LoadMedium(bool eject) override;
    bool StartStopUnit(bool start) override;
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
    bool Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag) override;
    bool SendCueSheet(const CueSheet& sheet) override;
    void Rewind() override;
    bool FormatUnit(const uint8_t* parameterList) override;
    bool GetCDDVDCapabilities(uint8_t* record) override;
    bool IsPOWFeatureCurrent() override;
    bool SetRegionalCode(int region) override;
    int PrepareExclusiveUse() override;
    int EndExclusiveUse(bool ejectAfterJob) override;
    bool GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer) override;

    // Capabilities, features, speeds and readiness (PhysicalDeviceCapabilities.cpp,
    // PhysicalDeviceSpeeds.cpp).
    MediumType GetMediumType() override;
    bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) override;
    bool GetWriteModes(DeviceFeatureSet* modes) override;
    bool GetDeviceInfoEx(DeviceInfoEx* info) override;
    bool GetMaxWriteSpeed(uint32_t* kbPerSecond) override;
    bool GetMaxReadSpeed(uint32_t* kbPerSecond) override;
    bool GetCurrentReadSpeed(uint32_t* kbPerSecond) override;
    bool GetCurrentWriteSpeed(uint32_t* kbPerSecond) override;
    bool GetReadSpeeds(SpeedSet& speeds) override;
    bool GetWriteSpeeds(SpeedSet& speeds) override;
    bool SetWriteSpeed(const Speed& speed) override;
    bool SetReadSpeed(const Speed& speed) override;
    bool WaitForReady(int32_t timeoutMs, int32_t intervalMs) override;

    // Commands that only the command layer and its users send.
    bool ModeSense10(uint8_t pageCode, bool defaultValues, CommandBuffer* buffer);
    bool ModeSelect10(CommandBuffer* buffer);
    bool GetConfiguration(uint8_t requestType, uint16_t startingFeature, CommandBuffer* buffer);
    bool GetPerformance(uint8_t dataType, uint8_t type, CommandBuffer* buffer);
    bool ReportKey(uint8_t keyFormat, CommandBuffer* buffer);
    bool SetStreaming(const uint8_t* descriptor);              // one 28-byte performance descriptor
    bool SetCDSpeed(uint32_t readSpeed, uint32_t writeSpeed);  // KB/s; 0 is the maximum

    // GET CONFIGURATION of one feature (request type 2) into buffer: true when
    // the first descriptor is that feature. A reply that lists no feature is
    // how a drive says it lacks it: logged Hidden, not as a failure.
    bool GetFeature(uint16_t feature, CommandBuffer* buffer);

    // While a probe lives, the commands sent to the recorder it was made for
    // (when that is a drive) may answer that a sector is not there (05/21/00,
    // LOGICAL BLOCK ADDRESS OUT OF RANGE) or is not a data sector (05/64/00,
    // ILLEGAL MODE FOR THIS TRACK, an audio sector read with READ(10)): for
    // a probe these are answers about the medium, logged Hidden; any other
    // failure stays a warning. Probes nest.
    class Probe {
    public:
        explicit Probe(MMDevice& device);
        ~Probe();
        Probe(const Probe&) = delete;
        Probe& operator=(const Probe&) = delete;

    private:
        PhysicalDevice* drive_;
    };

    // Drive quirks found from the identity.
    bool GetCloseImmediate() const { return closeImmediate_; }
    bool IsSlowReady() const { return slowReady_; }
    bool HasReadyQuirk() const { return readyQuirk_; }

protected:
    // Runs one command of the table: builds nothing itself, sends block with
    // the row's time-out (or timeoutMs for rows that take the caller's), and
    // logs the failure with the sense text.
    bool Run(MmcCommand command, const CommandBlock& block, CommandBuffer* buffer, uint32_t timeoutMs = kCallerTimeout);
    // Writes a failure line: "PhysicalDevice(name)::" + command + " failed : " + text.
    void LogFailure(const char* command, const KString& text, int level = LogLevel::Warning);
    // Writes one line to the log at level.
    void Log(int level, const KString& text);
    // Waits; tests replace it so that waiting costs no time.
    virtual void SleepMs(int ms);

private:
    // A feature's descriptor read into storage: view of the descriptor,
    // bounded by the bytes received and the descriptor's additional length.
    bool ReadFeature(uint16_t feature, uint32_t bufferSize, std::vector<uint8_t>& storage, ReplyView* descriptor);
    bool ReadModePage(uint8_t pageCode, uint8_t* image, uint32_t imageSize, uint32_t* pageOffset);
    bool WriteModePage(const char* operation, const char* failureText, uint8_t* image, uint32_t imageSize, bool stored);
    bool RunWithAllocation16(MmcCommand command, CommandBlock& block, size_t at, CommandBuffer* buffer);
    bool CheckBuffer(MmcCommand command, const CommandBuffer* buffer);
    bool ReadCapabilitiesPage(uint8_t* record);
    uint32_t CapabilitiesField(size_t recordOffset, bool* ok);
    bool ProbeWriteModes(DeviceFeatureSet* modes);
    bool ProbeCDWriteSpeeds(SpeedSet& speeds);
    bool ListWriteSpeeds(SpeedSet& speeds);
    bool TestReadyStep(int32_t& remaining, int32_t intervalMs);
    // A failure a live Probe expects (see Probe).
    bool IsProbeAnswer(const SenseCode& sense) const;

    DeviceInfo info_;
    ILogger* logger_;
    // Mode parameter header (8 bytes) and page, as last read; the page sits
    // right behind the header.
    uint8_t writeParams_[64] = {};
    uint8_t errorRecovery_[20] = {};
    bool haveWriteParams_ = false;
    bool haveErrorRecovery_ = false;
    bool closeImmediate_ = true;
    bool slowReady_ = false;
    bool readyQuirk_ = false;
    int probes_ = 0;  // the Probes alive
};

}  // namespace DrvLib
