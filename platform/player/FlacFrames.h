// FlacFrames: the frames of a FLAC stream as one walk over the file's bytes
// finds them, nothing decoded: a frame is a frame header (its sync code,
// fields of the stream's own format, its CRC-8) whose bytes up to the next
// frame header, or the end of the file, pass the frame's CRC-16 (the FLAC
// format, RFC 9639 9.1 and 9.3). The frame's length and sample number come
// from its header; a header's claim is believed only once its frame checks.
// A frame whose check fails (damage, a file cut short) is no frame: the
// walk goes on at the next one. A frame that continues the frame before it
// (its sample number is that frame's end) and is followed by bytes that
// are no frame (a second stream's header joined behind it, or junk behind
// the stream's last frame) ends where its check passed last. The holes of
// a sparse file are skipped unread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace QlnPlayer {

// The stream's format as its STREAMINFO block gives it: a frame of another
// rate, channel count or sample size is no frame of the stream.
struct FlacFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::uint32_t fixedBlockSize = 0;  // of a stream of one block size, else 0
    std::uint32_t largestFrame = 0;    // bytes, 0 when not known
    std::uint64_t total = 0;           // samples, 0 when not known
};

struct FlacFrame {
    off_t offset = 0;  // in the file
    off_t bytes = 0;
    std::uint64_t start = 0;   // the number of its first sample
    std::uint32_t length = 0;  // samples
};

// A frame header (RFC 9639 9.1), as far as the walks read it.
struct FlacFrameHeader {
    std::uint64_t number = 0;  // frame number, or sample number (variable block size)
    bool variable = false;
    std::uint32_t length = 0;
    std::uint32_t bytes = 0;

    // The number of its first sample, in a stream of format.
    std::uint64_t Start(const FlacFormat& format) const
    {
        return variable ? number : number * (format.fixedBlockSize != 0 ? format.fixedBlockSize : length);
    }
};

// The frame header that the n bytes at b begin with, when they begin one
// of a frame of format's stream (its sync code, fields of that format, its
// CRC-8).
std::optional<FlacFrameHeader> ParseFlacFrameHeader(const std::uint8_t* b, std::size_t n, const FlacFormat& format);
// The CRC-16 of a frame's bytes [from, to): run over a whole frame (its
// CRC-16 last), it gives 0.
std::uint16_t FlacCrc16(const std::uint8_t* from, const std::uint8_t* to);

// The frames of a stream a FlacSource decodes, one after the other in the
// file's order.
class FlacFrameSource {
public:
    virtual ~FlacFrameSource() = default;
    // The next frame: false behind the last.
    virtual bool Next(FlacFrame* frame) = 0;
    // The bytes lost before the frame that Next gave last (behind the
    // frame before it, or the header), which bound the frames lost there.
    virtual off_t LostBytes() const = 0;
    // The bytes of that frame, where they are not read from the file at
    // its offset (null).
    virtual const std::uint8_t* Bytes() const { return nullptr; }
};

class FlacFrameWalk : public FlacFrameSource {
public:
    // The frames of the file from from to end (the audio data's end).
    FlacFrameWalk(int fd, off_t from, off_t end, const FlacFormat& format);

    // The next frame in the file: false behind the last.
    bool Next(FlacFrame* frame) override;
    // The bytes between the frame that Next gave last and the previous
    // frame's end (or from).
    off_t LostBytes() const override { return lastOffset_ - gapStart_; }
    // Behind the last frame: whether bytes that are no frame are left.
    bool BytesBehindLast() const { return pos_ < end_; }

private:
    using Header = FlacFrameHeader;
    // The frame header at the file offset at, when one is there.
    std::optional<Header> HeaderAt(off_t at);
    // The end of the frame whose header h is at at: 0 when its bytes do not
    // check.
    off_t FrameEnd(off_t at, const Header& h);
    std::uint64_t StartOf(const Header& h);
    // Makes the file's bytes [at, at + bytes) (as far as the file goes)
    // readable through Byte: false when at is past the end.
    bool Hold(off_t at, off_t bytes);
    std::uint8_t Byte(off_t at) const { return buffer_[static_cast<std::size_t>(at - bufferAt_)]; }

    int fd_;
    off_t end_;
    FlacFormat format_;
    off_t pos_;
    off_t gapStart_;
    off_t lastOffset_;
    std::vector<std::uint8_t> buffer_;
    off_t bufferAt_ = 0;
    std::optional<std::uint64_t> expected_;  // the sample number behind the last frame
};

}  // namespace QlnPlayer
