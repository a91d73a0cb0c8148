/*
 * Walks an MPEG audio file from header to header and hands out its frames one at a time, with the
 * trimming its Info frame asks for. Start passes the leading tags, searches for a first frame that
 * others bear out, and reads its Info tag; only then can Next be called, until it returns false.
 * Both take file bytes through Bytes, one shared window that a later call may refill, so a pointer
 * from it lasts only until then. The stream's format, kept by TakeFormatOf, decides how strictly
 * Accepts judges a candidate. A read that fails or is stopped sets failed_, which nothing here
 * clears and which ends every loop.
 */
#include "MpegFrames.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "FileHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

// Bytes refuses a request larger than this, so it must stay above the longest one made: half of
// itself in Search, and kMaxFrameBytes + 4 in FreeFormatBytes.
constexpr std::size_t kBufferBytes = 256 * 1024;
constexpr std::uint32_t kMaxFrameBytes = 3456;  // a free-format frame at most, as libmpg123 takes it
constexpr std::uint64_t kDecoderDelay = 529;    // of the Layer III synthesis, which a LAME tag leaves to the decoder
constexpr std::size_t kLameTagBytes = 24;       // of the LAME extension that gapless decoding reads
constexpr std::uint64_t kMaxCountedFrames = 1ull << 40;

// Kilobits per second by version (MPEG-1, else), layer and index.
constexpr std::uint16_t kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                               {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr std::uint32_t kRatesByVersion[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

struct Header {
    MpegFormat format;
    int bitrateIndex = 0;
    bool padded = false;
    bool mono = false;
    bool crc = false;
};

// Leaves *header as it was when the bytes are no header. Bitrate index 0 passes: it is free
// format, whose size FrameAt has to measure. FF FB 90 gives version bits 3 (MPEG-1), layer bits 1
// (Layer III), bitrate index 9 (128 kbit/s) and rate index 0 (44100 Hz).
bool ParseHeader(const unsigned char* h, Header* header)
{
    if (!IsMpegSync(h))
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // The reserved values go here, before they are used as indexes: rate index 3 and bitrate index
    // 15 lie outside the tables, and layer bits 0 would make a layer 4.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    header->format.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    header->format.layer = 4 - layerBits;
    header->format.rate = kRatesByVersion[header->format.version - 1][rateIndex];
    header->bitrateIndex = bitrateIndex;
    header->padded = (h[2] & 2) != 0;
    header->mono = (h[3] >> 6) == 3;
    header->crc = (h[1] & 1) == 0;
    return true;
}

// Bytes of a frame of the header's bitrate (not free format).
std::uint32_t FrameBytes(const Header& header)
{
    const MpegFormat& f = header.format;
    const std::uint32_t bitrate = kBitrates[f.version == 1 ? 0 : 1][f.layer - 1][header.bitrateIndex] * 1000u;
    if (f.layer == 1)
        return (12 * bitrate / f.rate + (header.padded ? 1 : 0)) * 4;
    // The factor is the frame's samples divided by 8 bits: 1152 / 8 = 144, and 576 / 8 = 72 for
    // Layer III of MPEG-2 and 2.5. At 128 kbit/s and 44100 Hz an MPEG-1 Layer III frame takes 417
    // bytes, 418 when padded.
    const std::uint32_t factor = f.layer == 3 && f.version != 1 ? 72 : 144;
    return factor * bitrate / f.rate + (header.padded ? 1 : 0);
}

std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::uint32_t SamplesPerFrame(const MpegFormat& format)
{
    if (format.layer == 1)
        return 384;
    return format.layer == 3 && format.version != 1 ? 576 : 1152;
}

// Cuts the stream's range [begin, end) to this frame's own samples. With 100 counted frames of
// 1152, begin 1105 and end 114729, frame 0 keeps [1105, 1152), frames 1 to 98 are whole and frame
// 99 keeps [0, 681): 113624 samples in all.
void MpegGapless::Kept(std::uint64_t index, std::uint32_t samples, std::uint32_t* first, std::uint32_t* last) const
{
    *first = 0;
    *last = samples;
    if (!trims || index >= frames)
        return;  // frames behind the counted ones are decoded whole
    const std::uint64_t start = index * samples;
    const std::uint64_t stop = start + samples;
    if (end <= start)
        *last = 0;
    else if (end < stop)
        *last = static_cast<std::uint32_t>(end - start);
    // A delay longer than a frame drops whole frames: first becomes samples, and the final min
    // brings it down to last, so that last - first is never negative.
    if (begin >= stop)
        *first = samples;
    else if (begin > start)
        *first = static_cast<std::uint32_t>(begin - start);
    *first = std::min(*first, *last);
}

std::uint64_t MpegGapless::Announced(std::uint32_t samples) const
{
    const std::uint64_t whole = frames * samples;
    if (!trims)
        return whole;
    // end can lie behind the counted samples, when the padding is shorter than the decoder's
    // delay, hence the min. A begin at or behind the end announces 0 instead of wrapping around.
    return std::min(end, whole) > begin ? std::min(end, whole) - begin : 0;
}

MpegFrameReader::MpegFrameReader(int fd) : fd_(fd), buffer_(kBufferBytes)
{
    // The size is taken once and bounds all later reading: what is appended afterwards is not
    // seen. When fstat fails it stays 0, and no frame is found.
    struct stat status {};
    if (fstat(fd, &status) == 0)
        size_ = status.st_size;
    tagsAtEnd_ = EndBeforeTags(fd, size_);
}

const unsigned char* MpegFrameReader::Bytes(off_t at, std::size_t count)
{
    // A range outside the file is an ordinary answer, not a failure: null without failed_, so that
    // callers can probe near the end.
    if (at < 0 || at + static_cast<off_t>(count) > size_ || count > buffer_.size())
        return nullptr;
    if (at >= bufferAt_ && at + static_cast<off_t>(count) <= bufferAt_ + static_cast<off_t>(bufferBytes_))
        return buffer_.data() + (at - bufferAt_);
    // Asked only when the window has to be refilled, so a stop takes effect at the next read and
    // bytes already held are still served.
    if (StopRequested()) {
        failed_ = true;
        return nullptr;
    }
    bufferAt_ = at;
    // Reads as far ahead as the buffer goes, so the frames that follow are mostly served without
    // another read. Getting less than this counts as failure, even when the bytes asked for did
    // arrive.
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size_ - at, static_cast<off_t>(buffer_.size())));
    bufferBytes_ = ReadAt(fd_, buffer_.data(), want, at);
    if (bufferBytes_ < want) {
        failed_ = true;  // unreadable, or shorter than it was
        return nullptr;
    }
    return buffer_.data();
}

// Judges a header on its own; whether the frame belongs to the stream is for Accepts to say. A
// frame cut off by the file's end is refused, and Next then treats it as junk.
bool MpegFrameReader::FrameAt(off_t at, MpegFrame* frame)
{
    const unsigned char* h = Bytes(at, 4);
    Header header;
    if (h == nullptr || !ParseHeader(h, &header))
        return false;
    std::uint32_t bytes = 0;
    std::uint32_t freeBytes = 0;
    if (header.bitrateIndex != 0) {
        bytes = FrameBytes(header);
    } else {
        // A padded Layer I frame holds a slot of 4 bytes more, any other 1.
        const std::uint32_t padding = header.padded ? (header.format.layer == 1 ? 4 : 1) : 0;
        freeBytes = FreeFormatBytes(at, header.format, padding);
        if (freeBytes == 0)
            return false;
        bytes = freeBytes + padding;
    }
    if (bytes < 4 || bytes > kMaxFrameBytes || at + static_cast<off_t>(bytes) > size_)
        return false;
    frame->offset = at;
    frame->bytes = bytes;
    frame->samples = SamplesPerFrame(header.format);
    frame->format = header.format;
    frame->freeFormatBytes = freeBytes;
    frame->mono = header.mono;
    frame->afterJunk = false;
    return true;
}

std::uint32_t MpegFrameReader::FreeFormatBytes(off_t at, const MpegFormat& format, std::uint32_t padding)
{
    // A free-format stream keeps one frame size (but for padding) for as
    // long as its format lasts: found once, from its first frame, as the
    // distance to the next header alike (but for padding and mode).
    if (freeBytes_ != 0 && format == format_)
        return freeBytes_;
    const unsigned char* h = Bytes(at, 4);
    // The mask leaves out the padding bit and the whole last byte, which holds the channel mode.
    // Everything else must be alike, the bitrate index 0 and the checksum bit included.
    const std::uint32_t head = BigEndian32(h) & 0xFFFFFD00u;
    // The 4 bytes more let the next header be seen even behind a frame of the greatest size.
    const std::size_t span = static_cast<std::size_t>(std::min<off_t>(kMaxFrameBytes + 4, size_ - at));
    const unsigned char* p = Bytes(at, span);
    // The distance includes this frame's own padding, which is taken off again: a padded Layer III
    // frame whose next header lies 418 bytes on gives 417, the size shared by the stream's frames.
    for (std::size_t i = 4 + padding; p != nullptr && i + 4 <= span; ++i) {
        if ((BigEndian32(p + i) & 0xFFFFFD00u) == head)
            return static_cast<std::uint32_t>(i) - padding;
    }
    return 0;
}

off_t MpegFrameReader::TagAt(off_t at, bool* last)
{
    *last = false;
    const off_t left = size_ - at;
    const std::size_t head = static_cast<std::size_t>(std::min<off_t>(left, kApeTagFooterBytes));
    const unsigned char* h = Bytes(at, head);
    const auto starts = [&](std::string_view signature) {
        return h != nullptr && head >= signature.size() && std::memcmp(h, signature.data(), signature.size()) == 0;
    };
    // A frame header begins with 0xFF and the signatures below do not, so the usual case, a frame
    // following a frame, leaves at once.
    if (h == nullptr || h[0] == 0xFF)
        return 0;
    // Must come before the signatures: an ID3v1 tag found here ends the audio, while the same tag
    // further down is merely skipped.
    if (at == tagsAtEnd_) {
        *last = true;  // the tags at the file's end, an APEv2 tag's items first where it has no header
        return left;
    }
    if (left >= kId3v1TagBytes && starts("TAG"))
        return kId3v1TagBytes;
    // The sizes read from a tag are cut to what is left, so that skipping it cannot lead behind
    // the file's end.
    if (head >= 10 && IsId3v2Header(h))
        return std::min(left, Id3v2TagBytes(h));
    if (head >= kApeTagFooterBytes && starts("APETAGEX"))
        return std::min<off_t>(left,
                               ApeTagIsHeader(h) ? kApeTagFooterBytes + off_t{ApeTagSize(h)} : kApeTagFooterBytes);
    if (starts("LYRICSBEGIN")) {
        *last = true;
        return left;
    }
    return 0;
}

bool MpegFrameReader::ConfirmedAt(off_t at, const MpegFormat& format)
{
    if (at == size_)
        return true;
    bool last = false;
    if (TagAt(at, &last) != 0)
        return true;
    MpegFrame next;
    return FrameAt(at, &next) && next.format == format;
}

// Contiguity helps only a frame of the stream's own format. A change of format needs its whole run
// even directly behind a good frame, so fewer than kChangeRun such frames at the file's end are
// refused.
bool MpegFrameReader::Accepts(const MpegFrame& candidate, bool contiguous)
{
    if (format_.rate != 0 && candidate.format == format_)
        return contiguous || ConfirmedAt(candidate.offset + candidate.bytes, format_);
    // The first frame (followed by a header of its format and channel
    // mode, as libmpg123 checks the first header it takes), or one of
    // another format: a run of them.
    off_t at = candidate.offset + candidate.bytes;
    const bool first = format_.rate == 0;
    // The candidate is itself one of the run, so a change needs 3 more frames behind it. They are
    // stepped through by their own sizes, each of which must lead to the next header.
    const int run = first ? 1 : kChangeRun - 1;
    for (int i = 0; i < run; ++i) {
        if (first && at == size_)
            return true;  // a file of one frame
        MpegFrame next;
        if (!FrameAt(at, &next) || !(next.format == candidate.format) || (first && next.mono != candidate.mono))
            return false;
        at += next.bytes;
    }
    return true;
}

bool MpegFrameReader::Search(off_t at, MpegFrame* frame)
{
    // The limit holds only until a format is known; after that, a damaged stretch of any length is
    // searched to the file's end.
    const off_t limit = format_.rate == 0 ? std::min(size_, at + kFirstFrameSearch) : size_;
    while (at < limit && !failed_) {
        // Half the buffer at most: a refill starting here then also holds bytes behind the span,
        // which the checks of a candidate near its end read next.
        const std::size_t span = static_cast<std::size_t>(std::min<off_t>(limit - at, kBufferBytes / 2));
        const unsigned char* p = Bytes(at, span);
        if (p == nullptr)
            return false;
        const void* sync = std::memchr(p, 0xFF, span);
        if (sync == nullptr) {
            at += static_cast<off_t>(span);
            // A hole reads as zeros, where no frame starts: skipped unread.
            const off_t data = lseek(fd_, at, SEEK_DATA);
            // ENXIO says that no data follows, only a hole up to the end. After any other error
            // the search reads on as if there were no holes.
            if (data < 0 && errno == ENXIO)
                return false;
            if (data > at)
                at = data;
            continue;
        }
        at += static_cast<const unsigned char*>(sync) - p;
        if (FrameAt(at, frame) && Accepts(*frame, false))
            return true;
        // Goes on one byte behind the refused sync, not behind the supposed frame, since a real
        // header may lie inside it. The window is fetched anew, as the checks may have refilled
        // it.
        ++at;
    }
    return false;
}

void MpegFrameReader::ReadInfoFrame(const MpegFrame& frame)
{
    // The Xing or Info tag behind the side information (ISO/IEC 11172-3
    // 2.4.1.7), then its counts and the LAME extension.
    const unsigned char* f = Bytes(frame.offset, frame.bytes);
    if (f == nullptr || frame.format.layer != 3)
        return;
    Header header;
    ParseHeader(f, &header);
    // The side information takes 17 bytes for mono and 32 for stereo in MPEG-1, 9 and 17 in the
    // other versions; the tag is looked for behind it and the 4-byte header.
    std::size_t at = 4 + (header.mono ? (frame.format.version == 1 ? 17 : 9) : (frame.format.version == 1 ? 32 : 17));
    if (at + 8 > frame.bytes || (std::memcmp(f + at, "Xing", 4) != 0 && std::memcmp(f + at, "Info", 4) != 0))
        return;
    pendingFirst_ = false;  // the tag's frame holds no audio
    const std::uint32_t flags = BigEndian32(f + at + 4);
    at += 8;
    if ((flags & 1) == 0 || at + 4 > frame.bytes)
        return;
    const std::uint64_t counted = BigEndian32(f + at);
    at += 4;
    gapless_.frames = counted < kMaxCountedFrames ? counted : 0;
    if (gapless_.frames == 0)
        return;
    // A count alone trims the decoder's delay; the LAME tag adds the
    // encoder's delay and padding.
    std::uint64_t delay = 0;
    std::uint64_t padding = 0;
    // Each flag says that a field is present: 4 bytes for the stream's size, 100 for the seek
    // table, 4 for the quality. Absent fields take no room, so the extension's place depends on
    // them.
    at += ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    if (at + kLameTagBytes <= frame.bytes && f[at] != 0) {
        // Two 12-bit numbers share 3 bytes: 24 03 E8 gives a delay of 0x240 = 576 and a padding of
        // 0x3E8 = 1000. For 100 frames of 1152 samples, begin is then 1105 and end 115200 + 529 -
        // 1000 = 114729.
        delay = std::uint64_t{f[at + 21]} << 4 | f[at + 22] >> 4;
        padding = (std::uint64_t{f[at + 22]} & 0x0F) << 8 | f[at + 23];
    }
    const std::uint64_t samples = gapless_.frames * frame.samples;
    gapless_.trims = true;
    gapless_.begin = delay + kDecoderDelay;
    // The min keeps a padding larger than the stream from wrapping around; end is then 0 and the
    // counted frames keep nothing.
    gapless_.end = samples + kDecoderDelay - std::min(padding, samples + kDecoderDelay);
}

bool MpegFrameReader::ApeSizeLies(off_t at)
{
    const unsigned char* h = Bytes(at, kApeTagFooterBytes);
    if (h == nullptr || std::memcmp(h, "APETAGEX", 8) != 0 || !ApeTagIsHeader(h))
        return false;
    unsigned char head[kApeTagFooterBytes];
    std::memcpy(head, h, sizeof head);  // held while the footer is read
    const off_t end = at + ApeTagBytes(head);
    return !ApeTagClosed(head, end <= size_ ? Bytes(end - kApeTagFooterBytes, kApeTagFooterBytes) : nullptr);
}

off_t MpegFrameReader::BehindTags(off_t at)
{
    bool last = false;
    // A tag that ends the audio is not stepped over, nor is an APE tag whose size does not hold;
    // Start searches from there.
    for (off_t tag = TagAt(at, &last); tag != 0 && !last && !ApeSizeLies(at); tag = TagAt(at, &last))
        at += tag;
    return at;
}

bool MpegFrameReader::Start()
{
    if (!Search(BehindTags(0), &first_))
        return false;
    // Must follow the search: setting the format ends the rules for a first frame in Search and
    // Accepts.
    TakeFormatOf(first_);
    // Set before ReadInfoFrame, which clears it again for an Info frame. Next then begins with the
    // frame behind, the one that index 0 of the trimming means.
    pendingFirst_ = true;
    ReadInfoFrame(first_);
    next_ = first_.offset + first_.bytes;
    return !failed_;
}

void MpegFrameReader::TakeFormatOf(const MpegFrame& frame)
{
    // Compared before format_ is overwritten, since a free-format size holds only for the format
    // it was measured in.
    if (!(frame.format == format_))
        freeBytes_ = 0;  // a stretch of another format: its own frame size
    format_ = frame.format;
    if (frame.freeFormatBytes != 0)
        freeBytes_ = frame.freeFormatBytes;
}

bool MpegFrameReader::Next(MpegFrame* frame, const unsigned char** data)
{
    if (ended_)
        return false;
    if (pendingFirst_) {
        pendingFirst_ = false;
        *frame = first_;
    } else {
        bool found = false;
        bool junk = false;
        while (!found && next_ < size_ && !failed_) {
            bool last = false;
            if (const off_t tag = TagAt(next_, &last)) {
                // The audio ends in order at such a tag, so endsEarly_ stays false.
                if (last)
                    break;
                next_ += tag;
                continue;
            }
            found = FrameAt(next_, frame) && Accepts(*frame, true);
            if (!found) {
                junk = true;
                found = Search(next_ + 1, frame);
                if (!found) {
                    // Data was left but no frame in it counts: the audio ends before the file
                    // does. A stopped or failed read proves nothing of the kind and is told by
                    // failed_ instead.
                    endsEarly_ = !failed_;
                    break;
                }
            }
        }
        if (!found) {
            ended_ = true;
            return false;
        }
        // Set only now, because FrameAt clears the flag in each frame it fills in.
        frame->afterJunk = junk;
        TakeFormatOf(*frame);
    }
    *data = Bytes(frame->offset, frame->bytes);
    if (*data == nullptr) {
        ended_ = true;
        return false;
    }
    next_ = frame->offset + frame->bytes;
    return true;
}

}  // namespace QlnPlayer
