#include "FlacSource.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "FileHead.h"

namespace QlnPlayer {

namespace {

// The tail read for the last frame at first, beyond twice the largest frame
// (a frame is whole in it); doubled until a frame is found.
constexpr off_t kTailBytes = 4096;

}  // namespace

// libFLAC's stream decoder over a file read by position. The stream may go
// on, from its first frame's place, with a later part of the file (the tail
// of the file, read for its last frame); frames whose samples lie beyond
// the length in the stream's header are left out.
class FlacStream {
public:
    struct Frame {
        std::uint64_t start = 0;
        std::uint32_t length = 0;
        std::uint32_t bits = 16;
        std::vector<std::int32_t> samples;  // two channels, interleaved
    };

    // keepSamples false: the frames' places only (Frame::samples stays empty).
    FlacStream(int fd, off_t size, bool keepSamples = true)
        : fd_(fd), size_(size), keepSamples_(keepSamples), decoder_(FLAC__stream_decoder_new())
    {
    }
    ~FlacStream()
    {
        if (decoder_ != nullptr)
            FLAC__stream_decoder_delete(decoder_);
    }
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    // Reads the header: false when the file is no FLAC stream.
    bool Begin()
    {
        if (decoder_ == nullptr || !FLAC__stream_decoder_set_md5_checking(decoder_, false) ||
            FLAC__stream_decoder_init_stream(decoder_, &ReadBytes, &Seek, &Tell, &Length, &AtEnd, &Write, &Metadata,
                                             &Error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || rate_ == 0)
            return false;
        FLAC__uint64 position = 0;
        if (!FLAC__stream_decoder_get_decode_position(decoder_, &position))
            return false;
        const auto at = static_cast<off_t>(position);
        if (skip_ != 0 && at != firstFrame_)
            return false;  // the header ends elsewhere than it did
        firstFrame_ = at;
        return true;
    }
    // Before Begin: the stream's first frame is at firstFrame, and from there
    // on the stream goes on with the file from at.
    void ContinueAt(off_t firstFrame, off_t at)
    {
        firstFrame_ = firstFrame;
        skip_ = std::max<off_t>(0, at - firstFrame);
    }
    // The next frame: false at the end of the stream.
    bool Next()
    {
        for (;;) {
            taken_ = false;
            if (FLAC__stream_decoder_get_state(decoder_) >= FLAC__STREAM_DECODER_END_OF_STREAM ||
                !FLAC__stream_decoder_process_single(decoder_))
                return false;
            if (taken_) {
                damageBefore_ = errorSinceFrame_;
                errorSinceFrame_ = false;
                return true;
            }
        }
    }
    const Frame& Current() const { return frame_; }
    std::uint32_t Rate() const { return rate_; }
    std::uint32_t Channels() const { return channels_; }
    std::uint64_t Total() const { return total_; }
    std::uint32_t LargestFrame() const { return largestFrame_; }
    off_t FirstFrame() const { return firstFrame_; }
    off_t FileSize() const { return size_; }
    // Whether the decoder met damage since the last frame, and between the
    // frame before the current one and it.
    bool ErrorSinceFrame() const { return errorSinceFrame_; }
    bool DamageBefore() const { return damageBefore_; }

private:
    static FlacStream& Of(void* data) { return *static_cast<FlacStream*>(data); }
    off_t FileOffset() const { return position_ < firstFrame_ ? position_ : position_ + skip_; }

    static FLAC__StreamDecoderReadStatus ReadBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                   void* data)
    {
        FlacStream& self = Of(data);
        std::size_t want = *bytes;
        if (self.skip_ != 0 && self.position_ < self.firstFrame_)
            want = std::min<std::size_t>(want, static_cast<std::size_t>(self.firstFrame_ - self.position_));
        const ssize_t n = pread(self.fd_, buffer, want, self.FileOffset());
        if (n < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = static_cast<std::size_t>(n);
        self.position_ += n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        Of(data).position_ = static_cast<off_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<FLAC__uint64>(Of(data).position_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        *length = static_cast<FLAC__uint64>(Of(data).size_ - Of(data).skip_);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool AtEnd(const FLAC__StreamDecoder*, void* data) { return Of(data).FileOffset() >= Of(data).size_; }
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        FlacStream& self = Of(data);
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        self.rate_ = block->data.stream_info.sample_rate;
        self.channels_ = block->data.stream_info.channels;
        self.total_ = block->data.stream_info.total_samples;
        self.largestFrame_ = block->data.stream_info.max_framesize;
    }
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        Of(data).errorSinceFrame_ = true;
    }
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* data)
    {
        FlacStream& self = Of(data);
        const FLAC__FrameHeader& header = frame->header;
        const std::uint64_t start = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                            ? header.number.sample_number
                                            : std::uint64_t{header.number.frame_number} * header.blocksize;
        if (header.channels == 0 || (self.total_ != 0 && start + header.blocksize > self.total_)) {
            self.errorSinceFrame_ = true;  // beyond the stream: a false frame in damage
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        Frame& out = self.frame_;
        out.start = start;
        out.length = header.blocksize;
        out.bits = header.bits_per_sample;
        self.taken_ = true;
        if (!self.keepSamples_)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        out.samples.resize(2 * static_cast<std::size_t>(header.blocksize));
        const FLAC__int32* right = channels[header.channels == 1 ? 0 : 1];
        for (std::uint32_t i = 0; i < header.blocksize; ++i) {
            out.samples[2 * i] = channels[0][i];
            out.samples[2 * i + 1] = right[i];
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    int fd_;
    off_t size_;
    bool keepSamples_;
    FLAC__StreamDecoder* decoder_;
    off_t position_ = 0;    // in the stream
    off_t firstFrame_ = 0;  // the stream's offset of its first frame
    off_t skip_ = 0;        // the file bytes left out from the first frame on
    std::uint32_t rate_ = 0;
    std::uint32_t channels_ = 0;
    std::uint64_t total_ = 0;  // 0: not known
    std::uint32_t largestFrame_ = 0;
    Frame frame_;
    bool taken_ = false;
    bool errorSinceFrame_ = false;
    bool damageBefore_ = false;
};

namespace {

// The end of the last frame of the file that head reads and whether damage
// or bytes follow it, read from its tail: false when no frame decodes there.
bool FindLastFrame(const FlacStream& head, int fd, std::uint64_t* end, bool* damageBehind)
{
    const off_t first = head.FirstFrame();
    const off_t size = head.FileSize();
    for (off_t tail = kTailBytes;; tail *= 2) {
        const off_t from = std::max<off_t>(first, size - 2 * off_t{head.LargestFrame()} - tail);
        FlacStream stream(fd, size, false);
        stream.ContinueAt(first, from);
        if (!stream.Begin())
            return false;
        bool found = false;
        while (stream.Next()) {
            found = true;
            *end = std::max(*end, stream.Current().start + stream.Current().length);
        }
        *damageBehind = found && stream.ErrorSinceFrame();
        if (found || from == first)
            return found;
    }
}

}  // namespace

FlacSource::FlacSource(int descriptor) : descriptor_(descriptor) {}

FlacSource::~FlacSource() { close(descriptor_); }

std::unique_ptr<PcmSource> FlacSource::Open(int fd, const SourceLength* known)
{
    struct stat status {};
    // The signature "fLaC" at the start, or behind an ID3v2 tag (which
    // libFLAC skips too).
    if (!HasSignature(fd, SkipId3v2Tag(fd), "fLaC") || fstat(fd, &status) != 0)
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<FlacSource> source(new FlacSource(own));
    source->stream_ = std::make_unique<FlacStream>(own, status.st_size);
    FlacStream& stream = *source->stream_;
    // The first frame that decodes is where the decoding starts.
    if (!stream.Begin() || !stream.Next())
        return nullptr;
    source->next_ = source->first_ = stream.Current().start;
    if (stream.DamageBefore())
        source->NoteDamage(0);  // frames lost before the first that decodes
    SourceLength length;
    if (known != nullptr) {
        length = *known;
    } else {
        std::uint64_t end = 0;
        bool damageBehind = false;
        if (!FindLastFrame(stream, own, &end, &damageBehind) || end <= source->next_)
            return nullptr;
        length.frames = end - source->next_;
        length.endsEarly = damageBehind || (stream.Total() != 0 && end < stream.Total());
    }
    source->end_ = source->next_ + length.frames;
    if (!source->Describe(stream.Rate(), stream.Channels(), SourceFormat::Flac, length))
        return nullptr;
    return source;
}

bool FlacSource::Fill()
{
    // A frame wholly behind next_ (repeated, or a false one in damage) is
    // passed over.
    while (stream_->Current().start + stream_->Current().length <= next_) {
        if (!stream_->Next())
            return false;
        if (stream_->DamageBefore())
            NoteDamage(std::max(next_, stream_->Current().start) - first_);
    }
    return true;
}

template <typename T, typename ToOutput>
long FlacSource::Deliver(T* out, long count, ToOutput convert)
{
    if (next_ >= end_ || !Fill())
        return 0;
    const FlacStream::Frame& frame = stream_->Current();
    const std::uint64_t limit = std::min(end_, frame.start > next_ ? frame.start : frame.start + frame.length);
    const auto n = static_cast<long>(std::min<std::uint64_t>(limit - next_, static_cast<std::uint64_t>(count)));
    if (frame.start > next_) {
        std::fill(out, out + 2 * n, T{});  // frames lost to damage
    } else {
        const std::int32_t* in = frame.samples.data() + 2 * (next_ - frame.start);
        for (long i = 0; i < 2 * n; ++i)
            out[i] = convert(in[i], frame.bits);
    }
    next_ += static_cast<std::uint64_t>(n);
    return n;
}

long FlacSource::DecodeSamples(std::int16_t* out, long count)
{
    return Deliver(out, count, [](std::int32_t sample, std::uint32_t bits) {
        return static_cast<std::int16_t>(bits >= 16 ? sample >> (bits - 16) : sample << (16 - bits));
    });
}

long FlacSource::DecodeFloats(float* out, long count)
{
    return Deliver(out, count, [](std::int32_t sample, std::uint32_t bits) {
        return static_cast<float>(static_cast<double>(sample) / static_cast<double>(std::uint64_t{1} << (bits - 1)));
    });
}

}  // namespace QlnPlayer
