// ReplyView: bounded big-endian reads of a drive's reply. A drive decides
// the lengths inside its replies, so every read is limited to the bytes that
// really came back; a field past the end reads as zero. The reply views of
// formats/mmc/ read through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace DrvLib {

class ReplyView {
public:
    ReplyView() = default;
    ReplyView(const uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }
    bool Has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }

    uint8_t Get8(size_t at) const { return at < size_ ? data_[at] : 0; }
    uint16_t Get16(size_t at) const { return static_cast<uint16_t>(Get8(at) << 8 | Get8(at + 1)); }
    uint32_t Get24(size_t at) const { return static_cast<uint32_t>(Get8(at)) << 16 | Get16(at + 1); }
    uint32_t Get32(size_t at) const { return static_cast<uint32_t>(Get16(at)) << 16 | Get16(at + 2); }
    bool Bit(size_t at, int bit) const { return (Get8(at) >> bit & 1) != 0; }

    // The part [at, at + count), cut to what exists.
    ReplyView Sub(size_t at, size_t count) const
    {
        if (at >= size_)
            return ReplyView();
        return ReplyView(data_ + at, std::min(count, size_ - at));
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace DrvLib
