// The capacity replies a drive sends (READ CAPACITY, READ FORMAT CAPACITIES,
// READ BUFFER CAPACITY) and the parameter list of FORMAT UNIT, read through
// views bounded by the bytes that came back.
#pragma once

#include "formats/mmc/ReplyView.h"

#include <cstddef>
#include <cstdint>

namespace DrvLib {

// READ CAPACITY (MMC-6 6.23.3).
class CapacityReply {
public:
    static constexpr size_t kSize = 8;
    static constexpr size_t kLastLba = 0;      // 0-3
    static constexpr size_t kBlockLength = 4;  // 4-7

    explicit CapacityReply(const ReplyView& v) : v_(v) {}
    uint32_t LastLba() const { return v_.Get32(kLastLba); }
    uint32_t BlockLength() const { return v_.Get32(kBlockLength); }

private:
    ReplyView v_;
};

// READ BUFFER CAPACITY, block bit 0 (MMC-6 6.25.3.1).
class BufferCapacityReply {
public:
    static constexpr size_t kSize = 12;
    static constexpr size_t kBufferLength = 4;  // 4-7
    static constexpr size_t kBlankLength = 8;   // 8-11: free bytes

    explicit BufferCapacityReply(const ReplyView& v) : v_(v) {}
    uint32_t BufferLength() const { return v_.Get32(kBufferLength); }
    uint32_t FreeBytes() const { return v_.Get32(kBlankLength); }

private:
    ReplyView v_;
};

// READ FORMAT CAPACITIES (MMC-6 6.24.3): the list header, the current or
// maximum capacity descriptor, then the formattable capacity descriptors, as
// many as the list length holds.
class FormatCapacitiesReply {
public:
    static constexpr size_t kListLength = 3;  // the bytes after the header
    static constexpr size_t kHeaderSize = 4;
    static constexpr size_t kDescriptorSize = 8;
    // In each descriptor.
    static constexpr size_t kBlocks = 0;     // 0-3
    static constexpr size_t kType = 4;       // current: descriptor type 1-0; formattable: format type 7-2, sub-type 1-0
    static constexpr size_t kParameter = 5;  // 5-7: the block length of the current descriptor
    // Descriptor types of the current one.
    static constexpr uint8_t kUnformatted = 1;
    static constexpr uint8_t kFormatted = 2;
    static constexpr uint8_t kNoMedium = 3;

    explicit FormatCapacitiesReply(const ReplyView& received);

    uint32_t CurrentBlocks() const { return list_.Get32(kHeaderSize + kBlocks); }
    uint8_t CurrentType() const { return list_.Get8(kHeaderSize + kType) & 0x03; }
    uint32_t CurrentBlockLength() const { return list_.Get24(kHeaderSize + kParameter); }
    size_t FormattableCount() const;
    uint32_t FormattableBlocks(size_t index) const { return list_.Get32(Formattable(index) + kBlocks); }
    uint8_t FormatType(size_t index) const { return list_.Get8(Formattable(index) + kType) >> 2; }

private:
    static size_t Formattable(size_t index) { return kHeaderSize + kDescriptorSize * (index + 1); }

    ReplyView list_;
};

// The FORMAT UNIT parameter list the recorder interface takes (MMC-6 6.5.3):
// the list header and one format descriptor, the descriptor length, the
// number of blocks and the 16-bit type parameter (10-11) in host byte order;
// ToWire makes the drive's big-endian list of it.
class FormatUnitList {
public:
    static constexpr size_t kSize = 12;
    static constexpr size_t kFlags = 1;             // FOV 7, DCRT 5, IMMED 1
    static constexpr size_t kDescriptorLength = 2;  // 2-3
    static constexpr size_t kBlocks = 4;            // 4-7
    static constexpr size_t kType = 8;              // format type 7-2, sub-type 1-0
    static constexpr size_t kParameter = 10;        // 10-11 (9-11 in MMC; byte 9 stays 0)

    uint8_t raw[kSize] = {};

    // FOV and IMMED, a descriptor of 8 bytes.
    void Set(uint8_t formatType, uint8_t subType, uint32_t blocks, uint16_t parameter);
    uint32_t Blocks() const;
    uint8_t FormatType() const { return raw[kType] >> 2; }
    uint8_t SubType() const { return raw[kType] & 0x03; }
    uint16_t Parameter() const;

    static void ToWire(uint8_t* list);
};

}  // namespace DrvLib
