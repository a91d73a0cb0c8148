// ScsiReply: small building blocks of the emulated recorder's answers:
// sense triples and the reply buffer of one command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/ByteOrder.h"

namespace Testing {

// Sense key, ASC and ASCQ of a CHECK CONDITION (SPC-4 4.5.6, MMC-6 Annex F).
struct SenseCode {
    // Zero in all three bytes is the default, which is NO SENSE with no additional information.
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    // Compares all three bytes, so 02/3A/00 and 02/3A/02 are different codes although both say
    // that no medium is present.
    bool operator==(const SenseCode&) const = default;
};

// nullopt: the operation succeeded.
using MmcResult = std::optional<SenseCode>;

namespace Sense {
// Each initializer is in key, ASC, ASCQ order, and the list is sorted by key: 02 not ready, 03
// medium error, 05 illegal request, 06 unit attention, 07 data protect.
inline constexpr SenseCode kNotReadyNoMedium{0x02, 0x3A, 0x00};
inline constexpr SenseCode kNotReadyTrayOpen{0x02, 0x3A, 0x02};
inline constexpr SenseCode kNotReadyFormatting{0x02, 0x04, 0x04};
inline constexpr SenseCode kNotReadyInProgress{0x02, 0x04, 0x07};
inline constexpr SenseCode kNotReadyLongWrite{0x02, 0x04, 0x08};
inline constexpr SenseCode kUnrecoveredRead{0x03, 0x11, 0x00};
inline constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
inline constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr SenseCode kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr SenseCode kInvalidWriteAddress{0x05, 0x21, 0x02};
inline constexpr SenseCode kInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
inline constexpr SenseCode kSequenceError{0x05, 0x2C, 0x00};
inline constexpr SenseCode kCannotReadIncompatible{0x05, 0x30, 0x02};
inline constexpr SenseCode kCannotWriteIncompatible{0x05, 0x30, 0x05};
inline constexpr SenseCode kCannotFormatIncompatible{0x05, 0x30, 0x06};
inline constexpr SenseCode kMediumNotFormatted{0x05, 0x30, 0x10};
inline constexpr SenseCode kSavingNotSupported{0x05, 0x39, 0x00};
inline constexpr SenseCode kRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr SenseCode kEndOfUserArea{0x05, 0x63, 0x00};
inline constexpr SenseCode kIllegalModeForTrack{0x05, 0x64, 0x00};
inline constexpr SenseCode kNoMoreReservations{0x05, 0x72, 0x05};
inline constexpr SenseCode kMediumChanged{0x06, 0x28, 0x00};
inline constexpr SenseCode kPowerOnReset{0x06, 0x29, 0x00};
inline constexpr SenseCode kWriteProtected{0x07, 0x27, 0x00};
}  // namespace Sense

// A reply under construction: grows as fields are set beyond its end.
class ReplyBuffer {
public:
    explicit ReplyBuffer(size_t size = 0) : bytes_(size, 0) {}
    // Makes sure that width bytes exist at offset and fills any gap with zeros: At(10, 2) on a
    // 4-byte buffer leaves 12 bytes, with 4 to 11 zero. Growing may reallocate, so the pointer
    // holds only until the next call that enlarges the buffer.
    uint8_t* At(size_t offset, size_t width)
    {
        if (bytes_.size() < offset + width)
            bytes_.resize(offset + width, 0);
        return bytes_.data() + offset;
    }
    // Keeps the low 8 bits of v only; the wider setters below store big-endian, as SCSI fields
    // require.
    void Set8(size_t offset, uint32_t v) { *At(offset, 1) = static_cast<uint8_t>(v); }
    void Set16(size_t offset, uint32_t v) { StoreBE16(At(offset, 2), v); }
    void Set24(size_t offset, uint32_t v) { StoreBE24(At(offset, 3), v); }
    void Set32(size_t offset, uint32_t v) { StoreBE32(At(offset, 4), v); }
    // Adds after the current end, which earlier setters may have moved. The source must not lie
    // inside this same buffer, because the insertion can reallocate it.
    void Append(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
    size_t Size() const { return bytes_.size(); }
    uint8_t* Data() { return bytes_.data(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // Resizing through this reference invalidates pointers taken earlier from At or Data.
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace Testing
