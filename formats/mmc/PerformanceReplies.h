// Speeds on the wire: the write speed descriptors of GET PERFORMANCE (type
// 03h, MMC-6 6.8.2.6) a drive sends, and the performance descriptor of SET
// STREAMING (MMC-6 6.39.2.1) sent to it; big-endian.
#pragma once

#include "formats/mmc/ReplyView.h"

#include <cstddef>
#include <cstdint>

namespace DrvLib {

class WriteSpeedsReply {
public:
    static constexpr uint8_t kType = 0x03;    // the command's type field
    static constexpr size_t kDataLength = 0;  // 0-3: the bytes after this field
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kDescriptorSize = 16;
    // In each descriptor.
    static constexpr size_t kEndLba = 4;       // 4-7
    static constexpr size_t kReadSpeed = 8;    // 8-11, kB/s
    static constexpr size_t kWriteSpeed = 12;  // 12-15, kB/s

    // Bounded by the data length and the bytes that came back.
    explicit WriteSpeedsReply(const ReplyView& received)
        : list_(received.Sub(0, 4 + size_t(received.Get32(kDataLength))))
    {
    }

    size_t Count() const { return list_.Size() < kHeaderSize ? 0 : (list_.Size() - kHeaderSize) / kDescriptorSize; }
    uint32_t WriteSpeed(size_t index) const { return list_.Get32(At(index) + kWriteSpeed); }
    uint32_t ReadSpeed(size_t index) const { return list_.Get32(At(index) + kReadSpeed); }
    uint32_t EndLba(size_t index) const { return list_.Get32(At(index) + kEndLba); }

private:
    static size_t At(size_t index) { return kHeaderSize + kDescriptorSize * index; }

    ReplyView list_;
};

class PerformanceDescriptor {
public:
    static constexpr size_t kSize = 28;
    static constexpr size_t kStartLba = 4;   // 4-7
    static constexpr size_t kEndLba = 8;     // 8-11
    static constexpr size_t kReadSize = 12;  // 12-15, kB per read time
    static constexpr size_t kReadTime = 16;  // 16-19, ms
    static constexpr size_t kWriteSize = 20;
    static constexpr size_t kWriteTime = 24;

    uint8_t raw[kSize] = {};

    // From sector 0 to endLba.
    void Set(uint32_t endLba, uint32_t readSize, uint32_t readTime, uint32_t writeSize, uint32_t writeTime);
};

}  // namespace DrvLib
