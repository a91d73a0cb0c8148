#include "Mpg123Source.h"

#include <mpg123.h>
#include <unistd.h>

#include <cstring>

namespace QlnPlayer {

namespace {

bool Initialise()
{
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// The length of the frames reader finds, from the first on: false when
// none decodes, or the reading is stopped or fails.
bool Measure(MpegFrameReader& reader, SourceLength* length)
{
    const MpegGapless& gapless = reader.Gapless();
    const std::uint32_t firstRate = reader.FirstFormat().rate;
    std::vector<RateStretch> stretches{{firstRate, 0}};
    std::uint64_t index = 0;
    MpegFrame frame;
    const unsigned char* data = nullptr;
    while (reader.Next(&frame, &data)) {
        if (frame.format.rate != stretches.back().rate)
            stretches.push_back({frame.format.rate, 0});
        if (frame.afterJunk && length->damagedAt == SourceLength::kWhole) {
            // Where the damage is, in frames of the first rate.
            std::uint64_t output = 0;
            for (const RateStretch& stretch : stretches)
                output += ResampledLength(stretch.frames, stretch.rate);
            length->damagedAt = stretches.size() == 1 ? stretches[0].frames : output * firstRate / kOutputRate;
        }
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        gapless.Kept(index++, frame.samples, &first, &last);
        stretches.back().frames += last - first;
    }
    if (reader.Failed() || index == 0)
        return false;
    length->frames = stretches[0].frames;
    length->laterStretches.assign(stretches.begin() + 1, stretches.end());
    length->endsEarly = reader.EndsEarly();
    if (gapless.frames != 0 && gapless.frames != index)
        length->claimed = gapless.Announced(SamplesPerFrame(reader.FirstFormat()));
    return true;
}

}  // namespace

Mpg123Source::Mpg123Source(int descriptor) : descriptor_(descriptor), reader_(descriptor) {}

std::unique_ptr<PcmSource> Mpg123Source::Open(int fd, const SourceLength* known)
{
    if (!Initialise())
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<Mpg123Source> source(new Mpg123Source(own));
    SourceLength length;
    if (known != nullptr) {
        length = *known;
    } else {
        MpegFrameReader measuring(own);
        if (!measuring.Start() || !Measure(measuring, &length))
            return nullptr;
    }
    if (!source->reader_.Start() ||
        !source->Describe(source->reader_.FirstFormat().rate,
                          static_cast<std::uint32_t>(source->reader_.FirstChannels()), SourceFormat::Mp3, length))
        return nullptr;
    return source;
}

Mpg123Source::~Mpg123Source()
{
    if (handle_ != nullptr) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
    close(descriptor_);
}

bool Mpg123Source::OpenHandle(const MpegFrame& frame)
{
    if (handle_ != nullptr) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr)
        return false;
    // Whole frames are fed, the Info frame never: each decodes as it comes,
    // with nothing trimmed (the trimming is the source's own), two channels
    // at the frames' rate, 16-bit at 44100 Hz, else floating point for the
    // conversion. libmpg123 takes a free-format frame size without the
    // 4-byte header (and without padding).
    const MpegFormat& format = frame.format;
    pendingFloats_ = format.rate != kOutputRate;
    handleFormat_ = format;
    handleFreeFormatBytes_ = frame.freeFormatBytes;
    return mpg123_param(handle_, MPG123_FLAGS,
                        MPG123_FORCE_STEREO | MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD,
                        0) == MPG123_OK &&
           (frame.freeFormatBytes == 0 ||
            mpg123_param(handle_, MPG123_FREEFORMAT_SIZE, frame.freeFormatBytes - 4, 0) == MPG123_OK) &&
           mpg123_format_none(handle_) == MPG123_OK &&
           mpg123_format(handle_, format.rate, MPG123_STEREO,
                         pendingFloats_ ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16) == MPG123_OK &&
           mpg123_open_feed(handle_) == MPG123_OK;
}

bool Mpg123Source::DecodeNextFrame()
{
    MpegFrame frame;
    const unsigned char* data = nullptr;
    if (!reader_.Next(&frame, &data))
        return false;
    // Past junk the decoding starts anew: nothing of the frames before
    // reaches the frame behind (what it draws on of the frames before lay
    // in the lost stretch; it decodes to silence).
    if ((handle_ == nullptr || frame.afterJunk || !(frame.format == handleFormat_) ||
         frame.freeFormatBytes != handleFreeFormatBytes_) &&
        !OpenHandle(frame))
        return false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    reader_.Gapless().Kept(frameIndex_++, frame.samples, &first, &last);
    // A frame decodes to its samples whatever it holds: what libmpg123 does
    // not give of them is silence, as libmpg123 makes it of a frame it
    // cannot decode whole.
    const std::size_t frameBytes = pendingFloats_ ? kOutputChannels * sizeof(float) : kOutputFrameBytes;
    pending_.assign(static_cast<std::size_t>(frame.samples) * frameBytes, 0);
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    off_t number = 0;
    if (mpg123_feed(handle_, data, frame.bytes) != MPG123_OK)
        return false;
    const int next = mpg123_framebyframe_next(handle_);
    if ((next == MPG123_OK || next == MPG123_NEW_FORMAT) &&
        mpg123_framebyframe_decode(handle_, &number, &audio, &bytes) == MPG123_OK && audio != nullptr)
        std::memcpy(pending_.data(), audio, std::min(bytes, pending_.size()));
    pending_.resize(static_cast<std::size_t>(last) * frameBytes);
    pendingAt_ = static_cast<std::size_t>(first) * frameBytes;
    return true;
}

long Mpg123Source::Decode(void* out, long count, bool floats)
{
    auto* to = static_cast<unsigned char*>(out);
    const std::size_t frameBytes = floats ? kOutputChannels * sizeof(float) : kOutputFrameBytes;
    const std::size_t want = static_cast<std::size_t>(count) * frameBytes;
    std::size_t done = 0;
    while (done < want) {
        if (pendingAt_ == pending_.size()) {
            if (!DecodeNextFrame())
                break;
            continue;
        }
        if (pendingFloats_ != floats)
            break;  // the next stretch's frames: the stretch asked for ends here
        const std::size_t n = std::min(want - done, pending_.size() - pendingAt_);
        std::memcpy(to + done, pending_.data() + pendingAt_, n);
        pendingAt_ += n;
        done += n;
    }
    if (done == 0 && reader_.Failed())
        return -1;
    return static_cast<long>(done / frameBytes);
}

}  // namespace QlnPlayer
