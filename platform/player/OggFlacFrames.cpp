#include "OggFlacFrames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace QlnPlayer {

namespace {

// The mapping's first packet: 0x7F "FLAC", version 1.0, the header count,
// "fLaC", then the STREAMINFO block (a 4-byte block header, 34 bytes).
constexpr long kFirstPacketBytes = 13 + 4 + 34;
// A packet longer than a metadata block can be (a 24-bit length) is none of
// the stream's: what libogg holds of it is dropped.
constexpr long kLongestPacketBytes = (1L << 24) + 4;
// An Ogg page: its header of 27 bytes, 255 lacing values, and 255 segments
// of 255 bytes.
constexpr off_t kLargestPageBytes = 27 + 255 + 255 * 255;

std::uint32_t BigEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// A STREAMINFO block's fields (RFC 9639 8.2): block sizes, frame sizes,
// a 20-bit rate, 3-bit channels less one, 5-bit sample size less one and a
// 36-bit total.
FlacFormat StreamInfo(const std::uint8_t* s)
{
    FlacFormat format;
    const std::uint32_t smallest = BigEndian(s, 2);
    const std::uint32_t largest = BigEndian(s + 2, 2);
    format.fixedBlockSize = smallest == largest ? largest : 0;
    format.largestFrame = BigEndian(s + 7, 3);
    format.rate = BigEndian(s + 10, 3) >> 4;
    format.channels = (s[12] >> 1 & 7) + 1u;
    format.bits = ((s[12] & 1u) << 4 | s[13] >> 4) + 1u;
    format.total = std::uint64_t{s[13] & 0x0Fu} << 32 | BigEndian(s + 14, 4);
    return format;
}

}  // namespace

OggFlacFrames::OggFlacFrames(int fd, off_t from, off_t end) : reader_(fd, from, end)
{
    struct stat status {};
    size_ = fstat(fd, &status) == 0 ? status.st_size : 0;
    ogg_stream_init(&stream_, 0);
}

OggFlacFrames::~OggFlacFrames() { ogg_stream_clear(&stream_); }

bool OggFlacFrames::Begin()
{
    ogg_page page;
    off_t offset = 0;
    ogg_packet packet;
    return reader_.Next(&page, &offset) && ogg_page_bos(&page) != 0 && Take(page, offset) &&
           ogg_stream_packetout(&stream_, &packet) == 1 && TakeFirstPacket(packet);
}

bool OggFlacFrames::TakeFirstPacket(const ogg_packet& packet)
{
    const std::uint8_t* p = packet.packet;
    if (packet.bytes < kFirstPacketBytes || p[0] != 0x7F || std::memcmp(p + 1, "FLAC", 4) != 0 ||
        std::memcmp(p + 9, "fLaC", 4) != 0 || (p[13] & 0x7F) != 0 || BigEndian(p + 14, 3) != 34)
        return false;
    const FlacFormat format = StreamInfo(p + 17);
    if (format.rate == 0 || (nativeHeader_.empty() ? format.rate > 655350 : format.rate != first_.rate) ||
        (!nativeHeader_.empty() && (format.channels != first_.channels || format.bits != first_.bits)))
        return false;
    if (nativeHeader_.empty()) {
        first_ = format;
        nativeHeader_.assign(p + 9, p + kFirstPacketBytes);
        nativeHeader_[4] |= 0x80;  // the last metadata block
    }
    format_ = format;
    totalKnown_ = totalKnown_ && format.total != 0;
    total_ = totalKnown_ ? total_ + format.total : 0;
    firstPacket_ = false;
    return true;
}

bool OggFlacFrames::Take(ogg_page& page, off_t offset)
{
    const off_t behind = offset + page.header_len + page.body_len;
    if (framesBegun_)
        lost_ += reader_.Skipped();
    const int serial = ogg_page_serialno(&page);
    if (ogg_page_bos(&page) != 0 && (!open_ || linkData_)) {
        // The first page of the file's first stream, or of the next link.
        const SourceLength::Format codec = OggCodecOf(page);
        if (codec.codec != SourceFormat::Flac ||
            (open_ && (codec.rate != first_.rate || codec.channels != first_.channels))) {
            if (open_)
                EndAt(offset, codec);
            return false;
        }
        open_ = true;
        linkData_ = false;
        firstPacket_ = true;
        linkAt_ = offset;
        serial_ = serial;
        ogg_stream_reset_serialno(&stream_, serial);
    } else if (serial != serial_ || ogg_page_bos(&page) != 0) {
        // A page of another stream of the link.
        end_ = behind;
        readEnd_ = std::max(end_, reader_.ClaimedTo());
        return true;
    } else {
        linkData_ = true;
    }
    // Pages missing from the stream's sequence (a broken transfer) held a
    // page's bytes at most each.
    const long number = ogg_page_pageno(&page);
    if (framesBegun_ && number > nextPage_)
        lost_ += static_cast<off_t>(number - nextPage_) * kLargestPageBytes;
    nextPage_ = number + 1;
    ended_ = ogg_page_eos(&page) != 0;
    ogg_stream_pagein(&stream_, &page);
    if (stream_.body_fill > kLongestPacketBytes) {
        if (framesBegun_)
            lost_ += stream_.body_fill;
        ogg_stream_reset_serialno(&stream_, serial_);
    }
    end_ = behind;
    readEnd_ = std::max(end_, reader_.ClaimedTo());
    return true;
}

void OggFlacFrames::EndAt(off_t offset, const SourceLength::Format& codec)
{
    stopped_ = true;
    end_ = offset;
    readEnd_ = std::max(offset, reader_.ClaimedTo());
    changesTo_ = codec;
}

bool OggFlacFrames::Next(FlacFrame* frame)
{
    while (!stopped_) {
        ogg_packet packet;
        const int got = ogg_stream_packetout(&stream_, &packet);
        if (got < 0)
            continue;  // a hole: the bytes lost are those the reader skipped
        if (got == 0) {
            ogg_page page;
            off_t offset = 0;
            if (!reader_.Next(&page, &offset) || !Take(page, offset))
                return false;
            continue;
        }
        if (firstPacket_) {
            // A later link's: of the first's format, or the walk ends there.
            if (!TakeFirstPacket(packet)) {
                const FlacFormat format =
                        packet.bytes >= kFirstPacketBytes ? StreamInfo(packet.packet + 17) : FlacFormat{};
                EndAt(linkAt_, {format.rate, format.channels, SourceFormat::Flac});
            }
            continue;
        }
        const std::uint8_t* p = packet.packet;
        const auto bytes = static_cast<std::size_t>(packet.bytes);
        const std::optional<FlacFrameHeader> header = ParseFlacFrameHeader(p, bytes, format_);
        if (!header || header->bytes + 2u > bytes || FlacCrc16(p, p + bytes) != 0) {
            // A metadata block before the frames, else a packet lost.
            if (framesBegun_)
                lost_ += packet.bytes;
            continue;
        }
        framesBegun_ = true;
        if (!header->variable && format_.fixedBlockSize == 0)
            format_.fixedBlockSize = header->length;  // the first frame's size numbers the frames
        frame->offset = end_;
        frame->bytes = packet.bytes;
        frame->start = header->Start(format_);
        frame->length = header->length;
        packet_.assign(p, p + bytes);
        lostBefore_ = lost_;
        lost_ = 0;
        return true;
    }
    return false;
}

bool OggFlacFrames::CutShort() const { return stopped_ || !ended_ || end_ < size_; }

}  // namespace QlnPlayer
