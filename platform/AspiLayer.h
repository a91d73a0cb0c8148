// The stand-in ASPI layer: the entry points and request blocks (SRBs) of
// ASPI for Win32, served by the platform's recorder operations
// (RecorderBackend.h), so that the ASPI transport reaches the same recorders
// as the pass-through transport, emulated ones included.
//
// Layout of the bus it shows: every recorder the backends list is one host
// adapter (in enumeration order) with the drive at target 0, LUN 0; no other
// target answers. Adapters are listed again on every support-information call.
//
// Requests complete before SendASPI32Command returns: the status is final
// (never SS_PENDING) and an execute request's completion event is set on
// return. A request therefore never outlives the call, and nothing writes into
// a buffer after its sender stopped waiting.
//
// Two fields extend the execute request of ASPI for Win32, which has neither:
// the time-out of the command (0: the recorder's default) and the residual
// (bytes of the data phase not transferred).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::Aspi {

// SRB commands.
constexpr uint8_t kHostAdapterInquiry = 0x00;  // SC_HA_INQUIRY
constexpr uint8_t kGetDeviceType = 0x01;       // SC_GET_DEV_TYPE
constexpr uint8_t kExecuteScsiCommand = 0x02;  // SC_EXEC_SCSI_CMD
constexpr uint8_t kGetDiskInfo = 0x06;         // SC_GET_DISK_INFO

// SRB status.
constexpr uint8_t kPending = 0x00;         // SS_PENDING
constexpr uint8_t kCompleted = 0x01;       // SS_COMP
constexpr uint8_t kAborted = 0x02;         // SS_ABORTED
constexpr uint8_t kError = 0x04;           // SS_ERR
constexpr uint8_t kInvalidCommand = 0x80;  // SS_INVALID_CMD
constexpr uint8_t kInvalidAdapter = 0x81;  // SS_INVALID_HA
constexpr uint8_t kNoDevice = 0x82;        // SS_NO_DEVICE
constexpr uint8_t kInvalidSrb = 0xE0;      // SS_INVALID_SRB
constexpr uint8_t kNoAdapters = 0xE8;      // SS_NO_ADAPTERS

// Host adapter status of an execute request.
constexpr uint8_t kAdapterOk = 0x00;                // HASTAT_OK
constexpr uint8_t kAdapterTimeout = 0x09;           // HASTAT_TIMEOUT
constexpr uint8_t kAdapterSelectionTimeout = 0x11;  // HASTAT_SEL_TO

// Request flags.
constexpr uint8_t kFlagDataIn = 0x08;       // SRB_DIR_IN
constexpr uint8_t kFlagDataOut = 0x10;      // SRB_DIR_OUT
constexpr uint8_t kFlagEventNotify = 0x40;  // SRB_EVENT_NOTIFY: postProc is a CompletionEvent

constexpr size_t kSenseAreaSize = 32;
constexpr uint8_t kNoDriveNumber = 0x80;

// Every request starts with this header.
struct SrbHeader {
    uint8_t command;
    uint8_t status;
    uint8_t adapter;
    uint8_t flags;
    uint32_t reserved;
};
static_assert(sizeof(SrbHeader) == 8);

// SC_HA_INQUIRY.
struct SrbHostAdapterInquiry {
    SrbHeader header;
    uint8_t adapterCount;  // byte 8
    uint8_t adapterScsiId;
    char managerId[16];
    char adapterId[16];
    uint8_t unique[16];
    uint16_t reserved;
};
static_assert(offsetof(SrbHostAdapterInquiry, adapterCount) == 8);

// SC_GET_DEV_TYPE.
struct SrbGetDeviceType {
    SrbHeader header;
    uint8_t target;
    uint8_t lun;
    uint8_t deviceType;  // SPC peripheral device type
    uint8_t reserved;
};
static_assert(offsetof(SrbGetDeviceType, deviceType) == 10);

// SC_GET_DISK_INFO.
struct SrbGetDiskInfo {
    SrbHeader header;
    uint8_t target;
    uint8_t lun;
    uint8_t driveFlags;
    uint8_t driveNumber;  // byte 11: drive letter - 'A', kNoDriveNumber for none
    uint8_t heads;
    uint8_t sectors;
    uint8_t reserved[10];
};
static_assert(offsetof(SrbGetDiskInfo, driveNumber) == 11);

// SC_EXEC_SCSI_CMD.
struct SrbExecute {
    SrbHeader header;
    uint8_t target;
    uint8_t lun;
    uint16_t reserved1;
    uint32_t bufferLength;
    uint8_t* buffer;
    uint8_t senseLength;  // bytes of senseArea the caller wants
    uint8_t cdbLength;
    uint8_t adapterStatus;
    uint8_t targetStatus;
    void* postProc;      // with kFlagEventNotify: the CompletionEvent to set
    uint32_t timeoutMs;  // extension: the command's time-out
    uint32_t residual;   // extension: bytes not transferred
    uint8_t cdb[16];
    uint8_t senseArea[kSenseAreaSize];
};

using SendCommandFunction = uint32_t (*)(void* srb);
using SupportInfoFunction = uint32_t (*)();

// GetASPI32SupportInfo: status in bits 8-15 (SS_COMP, or SS_NO_ADAPTERS when
// no recorder is present), number of host adapters in bits 0-7.
uint32_t GetASPI32SupportInfo();
// SendASPI32Command: carries out the request and returns its final status.
uint32_t SendASPI32Command(void* srb);

}  // namespace Platform::Aspi
