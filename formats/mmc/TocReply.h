// The replies of READ TOC/PMA/ATIP that the library reads and writes:
// formats 0 (formatted TOC, MMC-6 6.26.3.2) and 1 (multi-session
// information, 6.26.3.3), which share one header and one descriptor form,
// and format 4 (ATIP, 6.26.3.6). They cross the recorder interface as the
// drive sends them, big-endian.
#pragma once

#include "formats/mmc/ReplyView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DrvLib {

struct TocDescriptor {
    uint8_t control = 0;   // CONTROL nibble (bit 2: data track)
    uint8_t track = 0;     // AAh: the lead-out
    uint32_t address = 0;  // LBA, or 00h, M, S, F
};

// Formats 0 and 1 read: the descriptors counted by the declared data length,
// the buffer and the bytes that really came back.
class TocReply {
public:
    // Header (MMC-6 6.26.3.2.1).
    static constexpr size_t kDataLength = 0;  // 0-1: the bytes after this field
    static constexpr size_t kFirst = 2;       // first track, or first complete session
    static constexpr size_t kLast = 3;        // last track, or last complete session
    static constexpr size_t kHeaderSize = 4;
    // Each descriptor.
    static constexpr size_t kDescriptorSize = 8;
    static constexpr size_t kAdrControl = 1;  // ADR 7-4, CONTROL 3-0
    static constexpr size_t kTrack = 2;
    static constexpr size_t kAddress = 4;  // 4-7
    static constexpr uint8_t kLeadOut = 0xAA;
    static constexpr uint8_t kAdrQPosition = 0x10;  // ADR 1

    explicit TocReply(const ReplyView& received);

    uint8_t First() const { return toc_.Get8(kFirst); }
    uint8_t Last() const { return toc_.Get8(kLast); }
    std::vector<TocDescriptor> Descriptors() const;

private:
    ReplyView toc_;
};

// Formats 0 and 1 written: the header, then descriptors in order; Bytes sets
// the data length.
class TocBuilder {
public:
    TocBuilder(uint8_t first, uint8_t last);
    void Add(uint8_t adrControl, uint8_t track, uint32_t address);
    const std::vector<uint8_t>& Bytes();

private:
    std::vector<uint8_t> bytes_;
};

// Format 4 read.
class AtipReply {
public:
    // Positions (MMC-6 6.26.3.6), from the start of the reply.
    static constexpr size_t kDiscFlags = 6;          // CD-RW 6, sub-type 5-3, A1 valid 2, A2 valid 1, A3 valid 0
    static constexpr size_t kLeadInStart = 8;        // 8-10: M, S, F
    static constexpr size_t kLastLeadOutStart = 12;  // 12-14: M, S, F
    static constexpr size_t kA1Values = 16;          // 16-18; byte 16 bits 3-0 the highest speed index

    explicit AtipReply(const ReplyView& received) : atip_(received) {}

    bool HasLastLeadOutStart() const { return atip_.Has(kLastLeadOutStart, 3); }
    uint8_t LeadInStart(size_t part) const { return atip_.Get8(kLeadInStart + part); }
    uint8_t LastLeadOutStart(size_t part) const { return atip_.Get8(kLastLeadOutStart + part); }
    bool A1Valid() const { return atip_.Bit(kDiscFlags, 2); }
    uint8_t HighestSpeedIndex() const { return atip_.Get8(kA1Values) & 0x0F; }

private:
    ReplyView atip_;
};

}  // namespace DrvLib
