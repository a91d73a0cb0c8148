// Records that cross the recorder interface: a command's data buffer, the
// transport status of the last command, a recorder's identity, the extended
// identity record of the host, and the write-mode flags.
#pragma once

#include "foundation/KString.h"

#include <cstddef>
#include <cstdint>

namespace DrvLib {

// The data of one command: a view of bytes the caller owns. A reading
// command asks the drive for exactly `length` bytes and fills at most that
// many; a writing command sends `length` bytes. The transport sets
// `transferred` to the bytes really moved (length minus the residual), so
// parsers never look past what the drive sent. Commands never keep the
// pointer, and the view never frees it.
struct CommandBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t transferred = 0;

    CommandBuffer() = default;
    CommandBuffer(void* bytes, uint32_t byteCount)
        : data(static_cast<uint8_t*>(bytes)), length(byteCount), transferred(0)
    {
    }
};

// Status of the last command sent through a device object.
struct TransportStatus {
    static constexpr uint8_t kPending = 0;  // never leaves a transport
    static constexpr uint8_t kCompleted = 1;
    static constexpr uint8_t kFailed = 4;
    static constexpr uint8_t kTargetGood = 0x00;
    static constexpr uint8_t kTargetCheckCondition = 0x02;
    static constexpr uint8_t kTargetBusy = 0x08;

    uint8_t status = 0;        // kCompleted or kFailed
    uint8_t hostStatus = 0;    // host adapter status; 9: gave up waiting
    uint8_t targetStatus = 0;  // the SCSI status byte

    // {4, 0, 8}: the drive is busy; callers retry.
    bool IsDeviceBusy() const { return status == kFailed && hostStatus == 0 && targetStatus == kTargetBusy; }
};
static_assert(sizeof(TransportStatus) == 3, "TransportStatus is three bytes");

// Size of the fixed-format sense buffer every device keeps.
constexpr size_t kSenseBufferSize = 32;

// Identity of one device; copied by value.
struct DeviceInfo {
    uint8_t adapter = 0;  // host adapter; 255 when the address is unknown
    uint8_t target = 0;   // target id, or a running number in scan order
    uint8_t lun = 0;
    KString path;           // what the host names the recorder by ("D:")
    char vendor[9] = {};    // INQUIRY bytes 8-15 and a terminating zero
    char product[17] = {};  // INQUIRY bytes 16-31 and a terminating zero
    char revision[5] = {};  // INQUIRY bytes 32-35 and a terminating zero

    // Fills vendor, product and revision from a standard INQUIRY reply of
    // `length` valid bytes (SPC-4 6.6.2); fields the reply does not reach stay zero.
    void SetIdentity(const uint8_t* inquiry, size_t length);

    // path + " [adapter:target:lun] vendor product revision": the device-list log.
    KString ToText() const;
    // path + " vendor product", trimmed: the name in command failure lines.
    KString DisplayName() const;
};

// Extended identity (the host's own record of the public call for extended
// device information): packed, 2148 bytes, fields at fixed offsets. The caller
// zeroes it; fields a device cannot answer stay zero.
#pragma pack(push, 1)
struct DeviceInfoEx {
    char vendorProduct[260];      //    0: vendor, one blank, product
    char revision[260];           //  260
    int32_t driveRegion;          //  520: 0 none, else lowest clear bit of the mask, from 1
    int32_t userChangesLeft;      //  524: RPC state byte 4 bits 0-2
    char loadingMechanism[260];   //  528: page 2Ah byte 6 bits 5-7 as text
    char busText[260];            //  788: bus of the transport
    char physicalInterface[260];  // 1048: Core feature interface standard as text
    int32_t volumeLevels;         // 1308: page 2Ah bytes 10-11
    int32_t bufferSizeKB;         // 1312: page 2Ah bytes 12-13
    char serialNumber[260];       // 1316: feature 0108h, trimmed
    int32_t readRetryCount;       // 1576: page 01h byte 3
    int32_t vendorResetsLeft;     // 1580: RPC state byte 4 bits 3-5
    int64_t firmwareDate;         // 1584: feature 010Ch, seconds since 1970
    int32_t busKind;              // 1592: 0 other, 1 unknown, 2 ATA PIO, 3 ATA DMA
    uint8_t reserved[552];        // 1596-2147
};
#pragma pack(pop)
static_assert(sizeof(DeviceInfoEx) == 2148, "DeviceInfoEx is the host's 2148-byte record");
static_assert(offsetof(DeviceInfoEx, revision) == 260);
static_assert(offsetof(DeviceInfoEx, driveRegion) == 520);
static_assert(offsetof(DeviceInfoEx, userChangesLeft) == 524);
static_assert(offsetof(DeviceInfoEx, loadingMechanism) == 528);
static_assert(offsetof(DeviceInfoEx, busText) == 788);
static_assert(offsetof(DeviceInfoEx, physicalInterface) == 1048);
static_assert(offsetof(DeviceInfoEx, volumeLevels) == 1308);
static_assert(offsetof(DeviceInfoEx, bufferSizeKB) == 1312);
static_assert(offsetof(DeviceInfoEx, serialNumber) == 1316);
static_assert(offsetof(DeviceInfoEx, readRetryCount) == 1576);
static_assert(offsetof(DeviceInfoEx, vendorResetsLeft) == 1580);
static_assert(offsetof(DeviceInfoEx, firmwareDate) == 1584);
static_assert(offsetof(DeviceInfoEx, busKind) == 1592);

// Copies text into a fixed zero-terminated field of a host record, cutting
// it to fit.
void CopyToField(char* field, size_t fieldSize, const char* text);

// The thirteen write-mode flags a recorder reports, one byte each, in order.
struct DeviceFeatureSet {
    enum Flag {
        kCDTextReadable = 0,  // feature 001Eh byte 4 bit 0
        kRWSubchannelSAO,     // feature 002Eh byte 4 bit 0
        kRaw2352,             // write type raw, data block type 0
        kRawPQ2368,           // raw, data block type 1
        kRawPackedPW2448,     // raw, data block type 2
        kRawRawPW2448,        // raw, data block type 3
        kPacketWriting,       // packet, data block type 8 (Mode 1)
        kModePage2D,          // mode page 2Dh readable
        kFeatureFF33,         // feature FF33h present
        kBDReadFlag1,         // feature 0040h byte 17 bit 2
        kBDReadFlag2,         // feature 0040h byte 9 bit 3
        kBDWriteFlag1,        // feature 0041h byte 17 bit 2
        kBDWriteFlag2,        // feature 0041h byte 9 bit 3
        kCount
    };

    uint8_t flags[kCount] = {};

    void ClearAll();
    void SetAll();
    // Each flag stays set only when it is set in other too.
    void Intersect(const DeviceFeatureSet& other);
    bool Get(Flag f) const { return flags[f] != 0; }
    void Set(Flag f, bool on) { flags[f] = on ? 1 : 0; }
};
static_assert(sizeof(DeviceFeatureSet) == 13, "thirteen one-byte flags");

}  // namespace DrvLib
