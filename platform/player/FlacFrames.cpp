#include "FlacFrames.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "FileHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

constexpr off_t kReadBytes = 256 * 1024;
constexpr off_t kLongestHeader = 16;  // sync 2, codes 2, number 7, block size 2, rate 2, CRC-8 1
constexpr off_t kShortestHeader = 6;

// CRC tables, most significant bit first, initial value 0 (RFC 9639 9.1.8
// and 9.3): CRC-8 x^8+x^2+x+1 over a frame header, CRC-16 x^16+x^15+x^2+1
// over a whole frame. Run over the bytes and their CRC, a CRC-16 gives 0.
template <typename T, unsigned kPolynomial>
constexpr std::array<T, 256> CrcTable()
{
    constexpr unsigned kTop = 1u << (8 * sizeof(T) - 1);
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << (8 * sizeof(T) - 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & kTop) != 0 ? (crc << 1) ^ kPolynomial : crc << 1;
        table[i] = static_cast<T>(crc);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kCrc8 = CrcTable<std::uint8_t, 0x07>();
constexpr std::array<std::uint16_t, 256> kCrc16 = CrcTable<std::uint16_t, 0x8005>();

std::uint16_t Crc16(std::uint16_t crc, std::uint8_t byte)
{
    return static_cast<std::uint16_t>(crc << 8) ^ kCrc16[(crc >> 8) ^ byte];
}

// kCrc16Slices[k][x]: the CRC-16 of byte x followed by k zero bytes. The
// CRC is linear, so eight bytes at once are eight look-ups of their own.
constexpr std::array<std::array<std::uint16_t, 256>, 8> kCrc16Slices = [] {
    std::array<std::array<std::uint16_t, 256>, 8> slices{};
    slices[0] = kCrc16;
    for (std::size_t k = 1; k < 8; ++k) {
        for (unsigned x = 0; x < 256; ++x)
            slices[k][x] = static_cast<std::uint16_t>(slices[k - 1][x] << 8) ^ kCrc16[slices[k - 1][x] >> 8];
    }
    return slices;
}();

std::uint16_t Crc16(const std::uint8_t* from, const std::uint8_t* to)
{
    const auto& t = kCrc16Slices;
    std::uint16_t crc = 0;
    for (; to - from >= 8; from += 8) {
        crc = t[7][(crc >> 8) ^ from[0]] ^ t[6][(crc & 0xFF) ^ from[1]] ^ t[5][from[2]] ^ t[4][from[3]] ^
              t[3][from[4]] ^ t[2][from[5]] ^ t[1][from[6]] ^ t[0][from[7]];
    }
    for (; from < to; ++from)
        crc = Crc16(crc, *from);
    return crc;
}

constexpr std::uint32_t kSampleBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};  // code 3 reserved
constexpr std::uint32_t kRatesByCode[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                            22050, 24000, 32000,  44100,  48000, 96000};

}  // namespace

std::optional<FlacFrameHeader> ParseFlacFrameHeader(const std::uint8_t* b, std::size_t held, const FlacFormat& format)
{
    const auto n = static_cast<off_t>(std::min<std::size_t>(held, kLongestHeader));
    if (n < kShortestHeader)
        return std::nullopt;
    // Sync code and reserved bit (RFC 9639 9.1).
    if (b[0] != 0xFF || (b[1] & 0xFE) != 0xF8)
        return std::nullopt;
    FlacFrameHeader h;
    h.variable = (b[1] & 1) != 0;
    const unsigned sizeCode = b[2] >> 4;
    const unsigned rateCode = b[2] & 15;
    const unsigned channelCode = b[3] >> 4;
    const unsigned bitsCode = (b[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || bitsCode == 3 || (b[3] & 1) != 0)
        return std::nullopt;
    if ((channelCode < 8 ? channelCode + 1 : 2) != format.channels ||
        (bitsCode != 0 && kSampleBits[bitsCode] != format.bits))
        return std::nullopt;
    // The coded number (9.1.5): a frame number in at most 6 bytes, a sample
    // number in at most 7.
    off_t i = 4;
    const unsigned lead = b[i++];
    // Its leading ones count its bytes: none (a 7-bit number) or 2 to 7.
    const int ones = std::countl_one(static_cast<std::uint8_t>(lead));
    if (ones == 1 || ones == 8)
        return std::nullopt;
    int more = ones == 0 ? 0 : ones - 1;
    std::uint64_t number = lead & (0x7Fu >> ones);
    if (!h.variable && more > 5)
        return std::nullopt;
    for (; more > 0; --more) {
        if (i >= n || (b[i] & 0xC0) != 0x80)
            return std::nullopt;
        number = number << 6 | (b[i++] & 0x3F);
    }
    h.number = number;
    // Block size (9.1.6) and rate (9.1.2) codes with bytes of their own.
    if (sizeCode == 1) {
        h.length = 192;
    } else if (sizeCode <= 5) {
        h.length = 576u << (sizeCode - 2);
    } else if (sizeCode <= 7) {
        const off_t bytes = sizeCode - 5;
        if (i + bytes > n)
            return std::nullopt;
        h.length = (bytes == 1 ? b[i] : (b[i] << 8 | b[i + 1])) + 1u;
        i += bytes;
    } else {
        h.length = 256u << (sizeCode - 8);
    }
    std::uint32_t rate = format.rate;
    if (rateCode != 0 && rateCode < 12) {
        rate = kRatesByCode[rateCode];
    } else if (rateCode >= 12) {
        const off_t bytes = rateCode == 12 ? 1 : 2;
        if (i + bytes > n)
            return std::nullopt;
        const std::uint32_t value = bytes == 1 ? b[i] : (b[i] << 8 | b[i + 1]);
        rate = value * (rateCode == 12 ? 1000 : rateCode == 14 ? 10 : 1);
        i += bytes;
    }
    if (rate != format.rate || i >= n)
        return std::nullopt;
    std::uint8_t crc = 0;
    for (off_t k = 0; k < i; ++k)
        crc = kCrc8[crc ^ b[k]];
    if (crc != b[i])
        return std::nullopt;
    h.bytes = static_cast<std::uint32_t>(i + 1);
    return h;
}

std::uint16_t FlacCrc16(const std::uint8_t* from, const std::uint8_t* to) { return Crc16(from, to); }

FlacFrameWalk::FlacFrameWalk(int fd, off_t from, off_t end, const FlacFormat& format)
    : fd_(fd), end_(end), format_(format), pos_(from), gapStart_(from), lastOffset_(from), bufferAt_(from)
{
}

bool FlacFrameWalk::Hold(off_t at, off_t bytes)
{
    if (at >= end_)
        return false;
    const off_t want = std::min(at + bytes, end_);
    const off_t heldEnd = bufferAt_ + static_cast<off_t>(buffer_.size());
    if (at >= bufferAt_ && want <= heldEnd)
        return true;
    if (StopRequested()) {
        end_ = at;  // a measuring asked to stop reads no further
        return false;
    }
    // What is held from at on is kept; the rest is read, a read's length at
    // least.
    if (at >= bufferAt_ && at <= heldEnd)
        buffer_.erase(buffer_.begin(), buffer_.begin() + (at - bufferAt_));
    else
        buffer_.clear();
    bufferAt_ = at;
    const std::size_t kept = buffer_.size();
    const off_t readFrom = at + static_cast<off_t>(kept);
    const off_t readTo = std::min(end_, std::max(want, readFrom + kReadBytes));
    buffer_.resize(kept + static_cast<std::size_t>(readTo - readFrom));
    const std::size_t got = kept + ReadAt(fd_, buffer_.data() + kept, buffer_.size() - kept, readFrom);
    buffer_.resize(got);
    // A file shorter than it was: its end is where the reads end.
    if (at + static_cast<off_t>(got) < readTo)
        end_ = at + static_cast<off_t>(got);
    return at < end_;
}

std::optional<FlacFrameWalk::Header> FlacFrameWalk::HeaderAt(off_t at)
{
    if (!Hold(at, kLongestHeader))
        return std::nullopt;
    const off_t n = std::min(kLongestHeader, end_ - at);
    std::uint8_t b[kLongestHeader] = {};
    for (off_t i = 0; i < n; ++i)
        b[i] = Byte(at + i);
    return ParseFlacFrameHeader(b, static_cast<std::size_t>(std::max<off_t>(0, n)), format_);
}

std::uint64_t FlacFrameWalk::StartOf(const Header& h) { return h.Start(format_); }

off_t FlacFrameWalk::FrameEnd(off_t at, const Header& h)
{
    // No frame is longer than its samples stored verbatim (RFC 9639 9.2.4,
    // a side channel one bit wider), with each subframe's header, the
    // frame's header and its CRC-16; nor than the stream says its largest
    // frame is.
    const off_t verbatim = h.bytes + off_t{format_.channels} * ((off_t{h.length} * (format_.bits + 1) + 7) / 8 + 8) + 2;
    const off_t bound = at + std::max<off_t>(verbatim, off_t{format_.largestFrame} + kLongestHeader);
    if (!Hold(at, std::min(end_, bound) - at + kLongestHeader))
        return 0;
    const off_t limit = std::min(end_, bound);  // the end as held (a file that shrank ends sooner)
    const bool continues = expected_ && StartOf(h) == *expected_;
    const std::uint8_t* const base = &buffer_[static_cast<std::size_t>(at - bufferAt_)];
    const std::uint8_t* const held = buffer_.data() + buffer_.size();
    const std::uint8_t* const first = base + h.bytes + 2;  // a subframe header and the CRC-16 at least
    const std::uint8_t* const stop = base + (limit - at);
    // Mostly the next frame header, or the file's end, follows the frame.
    for (const std::uint8_t* p = first; p < stop;) {
        p = static_cast<const std::uint8_t*>(std::memchr(p + 1, 0xFF, static_cast<std::size_t>(stop - p - 1)));
        if (p == nullptr)
            break;
        if (HeaderAt(at + (p - base))) {
            if (Crc16(base, p) == 0)
                return at + (p - base);
            break;
        }
    }
    if (limit == end_ && Crc16(base, stop) == 0)
        return end_;
    // Else the frame's end is looked for where its bytes check.
    std::uint16_t crc = 0;
    off_t lastPassed = 0;
    for (const std::uint8_t* p = base; p < stop; ++p) {
        crc = Crc16(crc, *p);
        // Only where the bytes so far check, or a frame header may follow.
        if ((crc != 0 && (p + 1 == held || p[1] != 0xFF)) || p < first)
            continue;
        const off_t end = at + (p + 1 - base);
        const std::optional<Header> next = end < end_ && p[1] == 0xFF ? HeaderAt(end) : std::nullopt;
        if (crc == 0) {
            if (end == end_ || next)
                return end;
            lastPassed = end;
        } else if (next && StartOf(*next) == StartOf(h) + h.length) {
            return 0;  // the next frame, and this one's bytes do not check up to it: damaged
        } else if (next && lastPassed != 0) {
            break;  // a frame of another stream behind this one's last check
        }
    }
    // Bytes that are no frame behind a frame that goes on from the one
    // before: it ends where it checked. At the file's end they are a frame
    // cut short, unless it is the stream's last (by its total, or shorter
    // than the stream's one block size).
    const bool last = (format_.total != 0 && StartOf(h) + h.length == format_.total) ||
                      (!h.variable && format_.fixedBlockSize != 0 && h.length < format_.fixedBlockSize);
    return continues && (limit < end_ || last) ? lastPassed : 0;
}

bool FlacFrameWalk::Next(FlacFrame* frame)
{
    gapStart_ = pos_;
    for (off_t at = pos_; Hold(at, 2);) {
        // The next sync code (0xFF, then 0xF8 or 0xF9).
        const std::uint8_t* from = &buffer_[static_cast<std::size_t>(at - bufferAt_)];
        const std::uint8_t* held = buffer_.data() + buffer_.size();
        const auto* found =
                static_cast<const std::uint8_t*>(std::memchr(from, 0xFF, static_cast<std::size_t>(held - from)));
        if (found == nullptr) {
            // A hole of a sparse file reads as zeros, where no frame starts:
            // skipped unread.
            at = NextData(fd_, bufferAt_ + static_cast<off_t>(buffer_.size()));
            if (at < 0)
                break;
            continue;
        }
        at = bufferAt_ + (found - buffer_.data());
        const std::optional<Header> h = HeaderAt(at);
        const off_t end = h ? FrameEnd(at, *h) : 0;
        if (end == 0) {
            ++at;
            continue;
        }
        frame->offset = lastOffset_ = at;
        frame->bytes = end - at;
        frame->start = StartOf(*h);
        frame->length = h->length;
        if (!h->variable && format_.fixedBlockSize == 0)
            format_.fixedBlockSize = h->length;  // the first frame's size numbers the frames
        expected_ = frame->start + frame->length;
        pos_ = end;
        return true;
    }
    return false;
}

}  // namespace QlnPlayer
