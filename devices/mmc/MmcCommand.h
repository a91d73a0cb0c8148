// The SCSI/MMC commands a real drive is sent: one table of opcode, command
// block length, data direction, default time-out and the name a failure line
// carries. CommandBlock is one command block built from a table row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ByteOrder.h"

namespace DrvLib {

enum class MmcCommand : uint8_t {
    TestUnitReady,
    LoadMedium,
    StartStopUnit,
    ModeSense10,
    ModeSelect10,
    CloseTrackSession,
    CloseTrackDVD,
    RequestSense,
    ReadTOC,
    ReadDiscInformation,
    ReadTrackInformation,
    GetFormatCapacity,
    ReadBufferCapacity,
    FlushCache,
    ReadCapacity,
    ReserveTrack,
    Read10,
    ReadCD,
    ReadSubChannel,
    SendOPC,
    ReadDVDStructure,
    SendDVDStructure,
    GetPerformance,
    GetConfiguration,
    Inquiry,
    LockMedium,
    Write10,
    Write12,
    SendCueSheet,
    Rewind,
    FormatUnit,
    Blank,
    ReportKey,
    SetStreaming,
    SetCDSpeed,
    GetEventStatusNotification,
    SetRegionalCode,
    Count
};

enum class DataDirection : uint8_t { None, In, Out };  // In: from the drive

// The time-out of a row that takes the caller's time-out.
constexpr uint32_t kCallerTimeout = 0;

struct MmcCommandSpec {
    MmcCommand command;
    const char* name;  // text of the failure line
    uint8_t opcode;
    uint8_t cdbLength;  // 6, 10 or 12
    DataDirection direction;
    uint32_t timeoutMs;  // kCallerTimeout: the operation's argument
};

const MmcCommandSpec& GetCommandSpec(MmcCommand command);

// A command block: all zero except the opcode until the fields are set.
// Multi-byte fields are big-endian (MMC-6 4.1).
struct CommandBlock {
    uint8_t bytes[12] = {};
    uint8_t length = 0;

    explicit CommandBlock(const MmcCommandSpec& spec) : length(spec.cdbLength) { bytes[0] = spec.opcode; }
    void Set16(size_t at, uint16_t value) { StoreBE16(bytes + at, value); }
    void Set24(size_t at, uint32_t value) { StoreBE24(bytes + at, value); }
    void Set32(size_t at, uint32_t value) { StoreBE32(bytes + at, value); }
};

}  // namespace DrvLib
