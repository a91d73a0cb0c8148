// MMDevice: the one interface behind which every recorder stands: real drives
// (PhysicalDevice and its transports), the Mount Rainier decorator, the
// multi-recorder composite and the image recorders. Operations answer true or
// false and never throw; after false the caller reads GetSenseData and
// GetStatus (and maps the sense with SenseToErrorCode).
//
// Records in and out are raw MMC structures of fixed size; where a line says
// "host order", the command layer has turned the named big-endian fields into
// host byte order in place.
#pragma once

#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/MediumType.h"
#include "devices/recorder/Speed.h"
#include "formats/mmc/CapacityReplies.h"
#include "formats/mmc/DiscInformation.h"
#include "formats/mmc/ModePages.h"
#include "formats/mmc/TrackInformation.h"
#include "foundation/KString.h"

#include <cstdint>

class CueSheet;

namespace DrvLib {

class Driver;
class IDiscID;

// Sizes of the fixed records that cross the interface; the MMC records are
// declared in formats/mmc/.
constexpr uint32_t kWriteParamsPageSize = WriteParametersPage::kSize;
constexpr uint32_t kErrorRecoveryPageSize = ErrorRecoveryPage::kSize;
constexpr uint32_t kRequestSenseSize = 33;
constexpr uint32_t kDiscInformationSize = DiscInformation::kSize;
constexpr uint32_t kTrackInformationSize = TrackInformation::kSize;
constexpr uint32_t kInquirySize = 56;
constexpr uint32_t kCapabilitiesRecordSize = CapabilitiesRecord::kSize;
constexpr uint32_t kFormatUnitListSize = FormatUnitList::kSize;

// Bits of the 64-bit capability set (GetCapabilities); the low word is bits
// 0-31, the high word bits 32-63.
namespace Capability {
constexpr uint64_t kReadCDR = 0x00000001;
constexpr uint64_t kReadCDRW = 0x00000002;
constexpr uint64_t kReadDVDROM = 0x00000004;
constexpr uint64_t kReadDVDR = 0x00000018;
constexpr uint64_t kReadDVDRAM = 0x00000020;
constexpr uint64_t kReadDVDPlusRWPlusR = 0x000000C0;
constexpr uint64_t kReadDVDRDL = 0x00000100;
constexpr uint64_t kReadBDR = 0x00000400;
constexpr uint64_t kReadBDRE = 0x00000800;
constexpr uint64_t kReadBDROM = 0x00001000;
constexpr uint64_t kReadHDDVDR = 0x00002000;
constexpr uint64_t kReadHDDVDRAM = 0x00004000;
constexpr uint64_t kReadHDDVDROM = 0x00008000;
constexpr uint64_t kReadMountRainier = 0x00020000;
constexpr uint64_t kWriteCDRWCAV = 0x00040000;
constexpr uint64_t kWriteCDR = 0x00080000;
constexpr uint64_t kWriteCDRW = 0x00100000;
constexpr uint64_t kWriteDVDR = 0x00600000;
constexpr uint64_t kWriteDVDRAM = 0x00800000;
constexpr uint64_t kWriteDVDPlusRWPlusR = 0x03000000;
constexpr uint64_t kWriteDVDRDL = 0x04000000;
constexpr uint64_t kWriteBDR = 0x10000000;
constexpr uint64_t kWriteBDRE = 0x20000000;
constexpr uint64_t kWriteHDDVDR = 0x40000000;
constexpr uint64_t kWriteHDDVDRAM = 0x80000000;
constexpr uint64_t kHigh = 1ull << 32;
constexpr uint64_t kWriteMountRainier = 0x00000004 * kHigh;
constexpr uint64_t kCDRWCAVWrite = 0x00000008 * kHigh;
constexpr uint64_t kTestWrite = 0x00000010 * kHigh;
constexpr uint64_t kUnderrunProtection = 0x00000020 * kHigh;
constexpr uint64_t kSmart = 0x00000040 * kHigh;
constexpr uint64_t kMultiSession = 0x00000080 * kHigh;
constexpr uint64_t kDiscControlBlocks = 0x00000100 * kHigh;
constexpr uint64_t kDefectManagement = 0x00000200 * kHigh;
constexpr uint64_t kRealTimeStreaming = 0x00000400 * kHigh;
constexpr uint64_t kReadDVDPlusRDL = 0x00000800 * kHigh;
constexpr uint64_t kReadDVDPlusRWDL = 0x00001000 * kHigh;
constexpr uint64_t kWriteDVDPlusRDL = 0x00002000 * kHigh;
constexpr uint64_t kWriteDVDPlusRWDL = 0x00004000 * kHigh;
constexpr uint64_t kLayerJumpRecording = 0x00008000 * kHigh;
}  // namespace Capability

class MMDevice {
public:
    MMDevice() = default;
    MMDevice(const MMDevice&) = delete;
    MMDevice& operator=(const MMDevice&) = delete;

    // Identity and status.
    virtual const uint8_t* GetSenseData() = 0;  // 32 bytes, fixed format
    virtual TransportStatus GetStatus() = 0;
    virtual const DeviceInfo& GetDeviceInfo() = 0;
    virtual Driver* GetDriver() = 0;  // null for image devices
    virtual void NoOperation() = 0;
    virtual KString GetDeviceID() = 0;
    // Identity of the inserted disc, owned by the caller, or null.
    virtual IDiscID* CreateDiscID();
    virtual void SetCloseAfterEachCommand(bool close);

    // Unit and medium handling.
    virtual bool TestUnitReady(uint32_t timeoutMs) = 0;
    virtual bool LoadMedium(bool eject) = 0;
    virtual bool StartStopUnit(bool start);
    virtual bool Blank(uint8_t blankingType) = 0;  // MMC BLANK type 0-6, immediate

    // Mode pages.
    virtual bool GetWriteParams(uint8_t* page) = 0;          // kWriteParamsPageSize bytes out
    virtual bool SetWriteParams(const uint8_t* page) = 0;    // kWriteParamsPageSize bytes in
    virtual bool GetErrorRecoveryParams(uint8_t* page) = 0;  // kErrorRecoveryPageSize bytes out
    virtual bool SetErrorRecoveryParams(const uint8_t* page) = 0;

    // Tracks, sessions and disc structure.
    virtual bool CloseTrackSession(bool closeSession) = 0;
    virtual bool CloseTrackDVD(uint8_t closeFunction, uint16_t number) = 0;
    virtual bool RequestSense(uint8_t* sense) = 0;  // kRequestSenseSize bytes out
    virtual bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) = 0;
    virtual bool ReadDiscInformation(uint8_t* info) = 0;  // 56 bytes, host order
    virtual bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info,
                                      uint8_t addressType) = 0;  // 38 bytes, host order
    virtual bool GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType) = 0;
    virtual bool ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes) = 0;
    virtual bool FlushCache(uint32_t timeoutMs, bool immediate) = 0;
    virtual bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) = 0;
    virtual bool ReserveTrack(uint32_t sizeOrAddress, bool byAddress) = 0;

    // Reading.
    virtual bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) = 0;
    virtual bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) = 0;
    virtual bool ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer) = 0;
    virtual bool SendOPC() = 0;
    virtual bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) = 0;
    virtual bool SendDVDStructure(uint8_t format, CommandBuffer* buffer) = 0;
    virtual bool Inquiry(uint8_t* data) = 0;  // kInquirySize bytes out
    virtual bool LockMedium(bool lock) = 0;

    // Writing.
    virtual bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) = 0;
    // WRITE (12); the flags are byte 10 bits 7 (streaming) and 6. The default
    // writes through Write10 and drops both flags.
    virtual bool Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag);
    virtual bool SendCueSheet(const CueSheet& sheet) = 0;
    virtual void Rewind() = 0;
    virtual bool FormatUnit(const uint8_t* parameterList) = 0;  // 12 bytes, host order

    // Capabilities.
    virtual bool GetCDDVDCapabilities(uint8_t* record) = 0;  // 44 bytes, host order
    virtual bool IsPOWFeatureCurrent() = 0;
    virtual bool WaitForReady(int32_t timeoutMs, int32_t intervalMs) = 0;
    virtual KString GetName() = 0;
    virtual MediumType GetMediumType() = 0;
    virtual bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) = 0;
    virtual bool GetWriteModes(DeviceFeatureSet* modes) = 0;
    virtual bool GetMaxWriteSpeed(uint32_t* kbPerSecond) = 0;
    virtual bool GetMaxReadSpeed(uint32_t* kbPerSecond) = 0;
    virtual bool GetCurrentReadSpeed(uint32_t* kbPerSecond) = 0;
    virtual bool GetCurrentWriteSpeed(uint32_t* kbPerSecond) = 0;
    virtual bool GetReadSpeeds(SpeedSet& speeds) = 0;
    virtual bool GetWriteSpeeds(SpeedSet& speeds) = 0;
    virtual bool SetWriteSpeed(const Speed& speed) = 0;
    virtual bool SetReadSpeed(const Speed& speed) = 0;
    virtual bool GetDeviceInfoEx(DeviceInfoEx* info) = 0;
    virtual bool SetRegionalCode(int region) = 0;  // 1-8

    // System integration.
    virtual bool EnableMediaChangeNotification(bool enable) = 0;
    // The recorder taken for a job before its first task: 0, or
    // Result::DeviceLocked (183) when another program holds it.
    virtual int PrepareExclusiveUse() = 0;
    // The recorder given back after a job that changed the medium, told
    // whether the medium is to be ejected then: 0.
    virtual int EndExclusiveUse(bool ejectAfterJob) = 0;
    virtual bool GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer) = 0;

    // The end of a job that wrote to this recorder. A recorder that keeps what
    // it writes in a file completes the file: every byte written out, synced
    // to the medium beneath and the file closed. 0, or the result code of the
    // step that failed. A drive has nothing to complete: 0.
    virtual int CompleteWriting() { return 0; }
    // The end of a job that failed or was aborted: a recorder that created a
    // file for it removes what it created, so that no part of an image stays
    // behind to be taken for one. A drive does nothing.
    virtual void DiscardWriting() {}
    // Why a write of this recorder failed, in the system's words, where a
    // file took the data ("No space left on device"); empty when nothing
    // failed or the recorder tells its conditions through the sense data
    // only (a drive).
    virtual KString GetWriteFailureCause() { return KString(""); }
    // The file this recorder could not create for its job (an image
    // recorder's image, a side file's replacement), which the text of
    // Result::CouldNotCreateFile names; empty when none.
    virtual KString GetUncreatedFile() { return KString(""); }

    virtual ~MMDevice() = default;
};

}  // namespace DrvLib
