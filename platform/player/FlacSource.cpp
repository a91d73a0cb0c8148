#include "FlacSource.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "FileHead.h"
#include "OggFlacFrames.h"
#include "StopCheck.h"

namespace QlnPlayer {

// libFLAC's stream decoder over a file read by position: the header (the
// metadata blocks), then one frame at a time, each alone (the bytes of that
// frame and no more). An Ogg FLAC stream's header and frames are given in
// memory (its packets), as a native stream's.
class FlacStream {
public:
    FlacStream(int fd, off_t size) : fd_(fd), end_(size), decoder_(FLAC__stream_decoder_new()) {}
    ~FlacStream()
    {
        if (decoder_ != nullptr)
            FLAC__stream_decoder_delete(decoder_);
    }
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    // Reads the header from start (the signature "fLaC"): false when the
    // file is no FLAC stream.
    bool Begin(off_t start)
    {
        position_ = start;
        return BeginHere();
    }
    // Reads the header from header (of an Ogg FLAC stream).
    bool Begin(const std::vector<std::uint8_t>& header)
    {
        memory_ = header.data();
        position_ = 0;
        end_ = static_cast<off_t>(header.size());
        return BeginHere();
    }
    // Decodes frame alone (its bytes, where they are not read from the
    // file): false when it does not decode to its samples.
    bool Decode(const FlacFrame& frame, const std::uint8_t* bytes)
    {
        if (!FLAC__stream_decoder_flush(decoder_))
            return false;
        memory_ = bytes;
        position_ = bytes != nullptr ? 0 : frame.offset;
        end_ = position_ + frame.bytes;
        taken_ = false;
        failed_ = false;
        return FLAC__stream_decoder_process_single(decoder_) && taken_ && !failed_ && length_ == frame.length;
    }
    // The decoded frame's samples: two channels, interleaved.
    const std::vector<std::int32_t>& Samples() const { return samples_; }
    std::uint32_t Bits() const { return bits_; }
    const FlacFormat& Format() const { return format_; }
    std::uint64_t Total() const { return format_.total; }
    off_t FirstFrame() const { return firstFrame_; }

private:
    bool BeginHere()
    {
        if (decoder_ == nullptr || !FLAC__stream_decoder_set_md5_checking(decoder_, false) ||
            FLAC__stream_decoder_init_stream(decoder_, &ReadBytes, &Seek, &Tell, &Length, &AtEnd, &Write, &Metadata,
                                             &Error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || format_.rate == 0 || format_.channels == 0)
            return false;
        FLAC__uint64 position = 0;
        if (!FLAC__stream_decoder_get_decode_position(decoder_, &position))
            return false;
        firstFrame_ = static_cast<off_t>(position);
        inHeader_ = false;
        return true;
    }

    static FlacStream& Of(void* data) { return *static_cast<FlacStream*>(data); }

    static FLAC__StreamDecoderReadStatus ReadBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                   void* data)
    {
        FlacStream& self = Of(data);
        const std::size_t want =
                std::min<std::size_t>(*bytes, static_cast<std::size_t>(std::max<off_t>(0, self.end_ - self.position_)));
        // A measuring asked to stop reads no further of the header (a
        // picture of many megabytes in the metadata): it ends there.
        const bool stopped = self.inHeader_ && StopRequested();
        ssize_t n = 0;
        if (self.memory_ != nullptr)
            n = std::copy_n(self.memory_ + self.position_, want, buffer) - buffer;
        else if (want != 0 && !stopped)
            n = pread(self.fd_, buffer, want, self.position_);
        if (n < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = static_cast<std::size_t>(n);
        self.position_ += n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64, void*)
    {
        return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    }
    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<FLAC__uint64>(Of(data).position_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        *length = static_cast<FLAC__uint64>(Of(data).end_);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool AtEnd(const FLAC__StreamDecoder*, void* data) { return Of(data).position_ >= Of(data).end_; }
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        FlacStream& self = Of(data);
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
        self.format_.rate = info.sample_rate;
        self.format_.channels = info.channels;
        self.format_.bits = info.bits_per_sample;
        self.format_.fixedBlockSize = info.min_blocksize == info.max_blocksize ? info.max_blocksize : 0;
        self.format_.largestFrame = info.max_framesize;
        self.format_.total = info.total_samples;
    }
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        Of(data).failed_ = true;
    }
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* data)
    {
        FlacStream& self = Of(data);
        const FLAC__FrameHeader& header = frame->header;
        if (header.channels != self.format_.channels) {
            self.failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        // The last frame written is the one asked for (libFLAC may write
        // silence for frames it misses before it).
        self.taken_ = true;
        self.length_ = header.blocksize;
        self.bits_ = header.bits_per_sample;
        self.samples_.resize(2 * static_cast<std::size_t>(header.blocksize));
        const FrontChannels front = FrontChannels::FirstTwo(static_cast<int>(header.channels));
        for (std::uint32_t i = 0; i < header.blocksize; ++i) {
            self.samples_[2 * i] = channels[front.left][i];
            self.samples_[2 * i + 1] = channels[front.right][i];
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    int fd_;
    off_t end_;  // of what is read: the file, then the frame
    FLAC__StreamDecoder* decoder_;
    const std::uint8_t* memory_ = nullptr;  // what is read, where it is not the file
    off_t position_ = 0;
    off_t firstFrame_ = 0;
    FlacFormat format_;
    std::vector<std::int32_t> samples_;
    std::uint32_t length_ = 0;
    std::uint32_t bits_ = 16;
    bool taken_ = false;
    bool failed_ = false;
    bool inHeader_ = true;  // Begin reads the metadata blocks
};

namespace {

// Lost frames are silence only as long as the bytes lost could have held
// them: a frame takes 10 bytes at least, of at most 65536 samples. A sample
// number further on is no gap but a stream that starts there.
constexpr std::uint64_t kSmallestFrameBytes = 10;
constexpr std::uint64_t kLargestBlock = 65536;

}  // namespace

std::uint64_t FlacPlacement::Place(const FlacFrame& frame, off_t lostBytes)
{
    std::uint64_t silence = 0;
    const auto lost = static_cast<std::uint64_t>(std::max<off_t>(0, lostBytes));
    if (started_ && frame.start > expected_ && frame.start - expected_ <= lost / kSmallestFrameBytes * kLargestBlock)
        silence = frame.start - expected_;
    if (silence != 0 || (!started_ && lost != 0))
        damagedAt_ = std::min(damagedAt_, position_);
    started_ = true;
    expected_ = frame.start + frame.length;
    position_ += silence + frame.length;
    return silence;
}

FlacSource::FlacSource(int descriptor) : descriptor_(descriptor) {}

FlacSource::~FlacSource() { close(descriptor_); }

namespace {

// Places every frame of the walk. What the walk says of the file behind its
// last frame holds once this has run: it is read in a statement after it,
// never among the arguments of the same call (their order is left open).
FlacPlacement PlaceAll(FlacFrameSource& walk)
{
    FlacPlacement placement;
    for (FlacFrame frame; walk.Next(&frame);)
        placement.Place(frame, walk.LostBytes());
    return placement;
}

// The length of the frames placed, of a stream whose frames end early
// where bytes that are no frame are left behind them (or before the total
// of its last stream, lastTotal); what its headers claim in all (total) is
// a claim, not the length.
void LengthOf(const FlacPlacement& placement, bool bytesBehind, std::uint64_t lastTotal, std::uint64_t total,
              SourceLength* length)
{
    length->frames = placement.Position();
    length->damagedAt = placement.DamagedAt();
    length->endsEarly = bytesBehind || (lastTotal != 0 && placement.StreamEnd() < lastTotal);
    // The STREAMINFO total of a whole file that its frames do not match is
    // a wrong claim (or the total of the first of two joined streams).
    if (total != 0 && length->frames != total && !length->endsEarly && length->damagedAt == SourceLength::kWhole)
        length->claimed = total;
}

}  // namespace

std::unique_ptr<PcmSource> FlacSource::Open(int fd, const SourceLength* known, off_t start)
{
    struct stat status {};
    const bool ogg = HasSignature(fd, start, "OggS");  // the first page of an Ogg FLAC stream
    if ((!ogg && !HasSignature(fd, start, "fLaC")) || fstat(fd, &status) != 0)
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<FlacSource> source(new FlacSource(own));
    source->stream_ = std::make_unique<FlacStream>(own, status.st_size);
    FlacStream& stream = *source->stream_;
    // The frames up to end, from the first frame (of an Ogg FLAC stream,
    // behind its header packets): null where the header is no FLAC stream's.
    const auto walkTo = [&](off_t end) -> std::unique_ptr<FlacFrameSource> {
        if (!ogg)
            return std::make_unique<FlacFrameWalk>(own, stream.FirstFrame(), end, stream.Format());
        auto walk = std::make_unique<OggFlacFrames>(own, start, end);
        return walk->Begin() ? std::move(walk) : nullptr;
    };
    if (ogg) {
        OggFlacFrames header(own, start, status.st_size);
        if (!header.Begin() || !stream.Begin(header.NativeHeader()))
            return nullptr;
    } else if (!stream.Begin(start)) {
        return nullptr;
    }
    const off_t audioEnd = ogg ? status.st_size : EndBeforeTags(own, status.st_size);
    SourceLength length;
    if (known != nullptr) {
        length = *known;
    } else if (ogg) {
        OggFlacFrames walk(own, start, audioEnd);
        walk.Begin();
        const FlacPlacement placement = PlaceAll(walk);
        LengthOf(placement, walk.CutShort(), walk.LinkTotal(), walk.Total(), &length);
        length.changesTo = walk.ChangesTo();
        length.readEnd = static_cast<std::uint64_t>(walk.ReadEnd());
    } else {
        FlacFrameWalk walk(own, stream.FirstFrame(), audioEnd, stream.Format());
        const FlacPlacement placement = PlaceAll(walk);
        LengthOf(placement, walk.BytesBehindLast(), stream.Total(), stream.Total(), &length);
    }
    if (length.frames == 0 || StopRequested())
        return nullptr;
    source->walk_ = walkTo(length.readEnd != 0 ? static_cast<off_t>(length.readEnd) : audioEnd);
    if (!source->walk_ || !source->Describe(stream.Format().rate, stream.Format().channels, SourceFormat::Flac, length))
        return nullptr;
    return source;
}

bool FlacSource::Fill()
{
    FlacFrame frame;
    if (!walk_->Next(&frame))
        return false;
    silence_ = placement_.Place(frame, walk_->LostBytes());
    frameDecoded_ = stream_->Decode(frame, walk_->Bytes());
    frameLength_ = frameLeft_ = frame.length;
    const std::uint64_t at = placement_.Position() - frame.length;
    if (!frameDecoded_)
        NoteDamage(at);  // a frame that checked but does not decode: silence
    return true;
}

template <typename T, typename ToOutput>
long FlacSource::Deliver(T* out, long count, ToOutput convert)
{
    if (silence_ == 0 && frameLeft_ == 0 && !Fill())
        return 0;
    if (silence_ != 0) {
        const auto n = static_cast<long>(std::min<std::uint64_t>(silence_, static_cast<std::uint64_t>(count)));
        std::fill(out, out + 2 * n, T{});  // frames lost to damage
        silence_ -= static_cast<std::uint64_t>(n);
        return n;
    }
    const auto n = static_cast<long>(std::min<std::uint64_t>(frameLeft_, static_cast<std::uint64_t>(count)));
    if (!frameDecoded_) {
        std::fill(out, out + 2 * n, T{});
    } else {
        const std::int32_t* in = stream_->Samples().data() + 2 * (frameLength_ - frameLeft_);
        for (long i = 0; i < 2 * n; ++i)
            out[i] = convert(in[i], stream_->Bits());
    }
    frameLeft_ -= static_cast<std::uint32_t>(n);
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
