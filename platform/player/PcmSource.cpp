#include "PcmSource.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileHead.h"
#include "FlacSource.h"
#include "LengthCache.h"
#include "Mpg123Source.h"
#include "OggOpusPackets.h"
#include "OggPages.h"
#include "OpusHead.h"
#include "OpusMultistreamSource.h"
#include "OpusSource.h"
#include "SndfileSource.h"
#include "StopCheck.h"
#include "VorbisSource.h"

namespace QlnPlayer {

namespace {

constexpr long kInputChunkFrames = 4096;

}  // namespace

PcmSource::~PcmSource()
{
    if (resampler_ != nullptr)
        soxr_delete(resampler_);
}

bool PcmSource::Describe(std::uint32_t rate, std::uint32_t channels, SourceFormat format, const SourceLength& length)
{
    if (length.foundAs && *length.foundAs != format)
        return false;  // the length another decoder found of the file
    sourceRate_ = rate;
    sourceChannels_ = channels;
    format_ = format;
    length_ = length;
    length_.foundAs = format;
    length_.foundRate = rate;
    length_.foundChannels = channels;
    stretches_.clear();
    frames_ = 0;
    std::vector<RateStretch> all{{rate, length.frames}};
    all.insert(all.end(), length.laterStretches.begin(), length.laterStretches.end());
    for (const RateStretch& stretch : all) {
        if (stretch.rate == 0 || stretch.frames > UINT64_MAX / kOutputRate)
            return false;  // beyond any count of 44100 Hz frames
        const std::uint64_t output = ResampledLength(stretch.frames, stretch.rate);
        if (output > UINT64_MAX / kOutputRate - frames_)
            return false;
        stretches_.push_back({stretch.rate, stretch.frames, output});
        frames_ += output;
    }
    stretch_ = 0;
    return NextStretch();
}

bool PcmSource::NextStretch()
{
    if (resampler_ != nullptr) {
        soxr_delete(resampler_);
        resampler_ = nullptr;
    }
    stretchDelivered_ = 0;
    inputRead_ = 0;
    inputEnded_ = false;
    input_.clear();
    if (!NeedsConversion())
        return true;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(stretches_[stretch_].rate, kOutputRate, kOutputChannels, &error, &io, &quality, nullptr);
    return error == nullptr && resampler_ != nullptr;
}

std::uint64_t PcmSource::GetDamagedAt() const
{
    const std::uint64_t at = std::min(length_.damagedAt, damagedAt_);
    if (at == SourceLength::kWhole)
        return SourceLength::kWhole;
    const std::uint64_t output = ResampledLength(at, sourceRate_);
    return output < frames_ ? output : SourceLength::kWhole;
}

std::optional<std::uint64_t> PcmSource::GetClaimedFrames() const
{
    if (!length_.claimed || *length_.claimed > UINT64_MAX / kOutputRate)
        return length_.claimed;
    return ResampledLength(*length_.claimed, sourceRate_);
}

long PcmSource::Read(std::int16_t* out, long count)
{
    long done = 0;
    while (done < count && delivered_ < frames_) {
        const Stretch& stretch = stretches_[stretch_];
        if (stretchDelivered_ == stretch.output) {
            ++stretch_;
            if (!NextStretch())
                return -1;
            continue;
        }
        const std::uint64_t left = stretch.output - stretchDelivered_;
        const long want = left < static_cast<std::uint64_t>(count - done) ? static_cast<long>(left) : count - done;
        std::int16_t* at = out + static_cast<std::ptrdiff_t>(done) * kOutputChannels;
        const long n = NeedsConversion() ? Convert(at, want) : DecodeSamples(at, want);
        if (n <= 0)
            return -1;  // the decoder failed, or gave less than its length
        done += n;
        delivered_ += static_cast<std::uint64_t>(n);
        stretchDelivered_ += static_cast<std::uint64_t>(n);
    }
    return done;
}

// The resampler holds back a filter's length of input: it is fed until it
// gives output, and drained at the end of the stretch.
long PcmSource::Convert(std::int16_t* out, long count)
{
    const std::uint64_t inputFrames = stretches_[stretch_].input;
    for (;;) {
        if (!inputEnded_ && input_.empty()) {
            const std::uint64_t left = inputFrames - inputRead_;
            const long chunk =
                    left < static_cast<std::uint64_t>(kInputChunkFrames) ? static_cast<long>(left) : kInputChunkFrames;
            input_.resize(static_cast<std::size_t>(chunk) * kOutputChannels);
            const long n = chunk == 0 ? 0 : DecodeFloats(input_.data(), chunk);
            if (n < 0 || (n == 0 && chunk != 0))
                return -1;  // the file ended before its length
            input_.resize(static_cast<std::size_t>(n) * kOutputChannels);
            inputRead_ += static_cast<std::uint64_t>(n);
            inputEnded_ = chunk == 0;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t error =
                inputEnded_ ? soxr_process(resampler_, nullptr, 0, nullptr, out, static_cast<std::size_t>(count), &made)
                            : soxr_process(resampler_, input_.data(), input_.size() / kOutputChannels, &used, out,
                                           static_cast<std::size_t>(count), &made);
        if (error != nullptr)
            return -1;
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used * kOutputChannels));
        if (made != 0)
            return static_cast<long>(made);
        if (inputEnded_) {
            // Drained: the rounded length may still want a frame or two.
            std::memset(out, 0, static_cast<std::size_t>(count) * kOutputFrameBytes);
            return count;
        }
    }
}

long PendingStereo::Give(float* out, long count)
{
    const auto n =
            static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(count), (samples_.size() - at_) / 2));
    std::copy_n(samples_.data() + at_, 2 * n, out);
    at_ += 2 * static_cast<std::size_t>(n);
    return n;
}

std::uint64_t ResampledLength(std::uint64_t frames, std::uint32_t rate)
{
    if (rate == 0)
        return 0;
    return (frames * kOutputRate + rate / 2) / rate;
}

namespace {

// The decoder the content at the start of the file's audio names (behind
// its tags, FindAudioStart): MPEG audio goes to libmpg123 alone (libsndfile
// would hand it to a libmpg123 of its own, which reports to standard
// error), FLAC to libFLAC, an Ogg file to libvorbisfile, then to libFLAC
// (Ogg FLAC), then to libopusfile, then (Opus of a channel mapping
// libopusfile does not take) to libopus's multistream decoder, a WAVE or AIFF file to libsndfile (MPEG
// audio in a WAVE file to libmpg123). Each is given the file from that
// start, so that none meets the tags. Content none names (another format
// libsndfile reads; junk, a gap or an APE tag before MPEG frames) goes to
// libsndfile, then to libmpg123, whose walk searches it for frames.
std::unique_ptr<PcmSource> OpenNamed(int fd, const SourceLength* known, const AudioStart& start)
{
    switch (start.content) {
    case Content::Mpeg:
        return Mpg123Source::Open(fd, known);
    case Content::Flac:
        return FlacSource::Open(fd, known, start.offset);
    case Content::Ogg:
        if (std::unique_ptr<PcmSource> source = VorbisSource::Open(fd, known, start.offset))
            return source;
        if (std::unique_ptr<PcmSource> source = FlacSource::Open(fd, known, start.offset))
            return source;
        if (std::unique_ptr<PcmSource> source = OpusSource::Open(fd, known, start.offset))
            return source;
        return OpusMultistreamSource::Open(fd, known, start.offset);
    case Content::Wave:
        if (std::unique_ptr<PcmSource> source = SndfileSource::Open(fd, known, start.offset))
            return source;
        return WalkWaveChunks(fd, start.offset).HoldsMpegAudio() ? Mpg123Source::Open(fd, known) : nullptr;
    case Content::Aiff:
        return SndfileSource::Open(fd, known, start.offset);
    case Content::Unnamed:
        break;
    }
    if (std::unique_ptr<PcmSource> source = SndfileSource::Open(fd, known, start.offset))
        return source;
    return Mpg123Source::Open(fd, known);
}

// What a stream that the content at start names is, where its decoder
// refused it, in words for the log: FLAC where "fLaC" is followed by a
// STREAMINFO block's header (RFC 9639 8.1: its type 0, its 34 bytes), an
// Ogg stream by the first packet of the page at start (the first page of a
// stream: Ogg Opus by OpusHead, and why libopusfile refuses to open a
// stream of families 0 and 1 where the file shows it, else why none of its
// packets decodes where its first tells it; Ogg Vorbis or Ogg FLAC by its
// codec's first header).
// Empty where the content names none: the four bytes alone.
std::string NamedStreamRefusal(int fd, const AudioStart& start)
{
    if (start.content == Content::Flac) {
        unsigned char head[8] = {};
        const bool streamInfo = ReadAt(fd, head, sizeof head, start.offset) == sizeof head && (head[4] & 0x7F) == 0 &&
                                (head[5] << 16 | head[6] << 8 | head[7]) == 34;
        return streamInfo ? "FLAC, which libFLAC refuses" : std::string();
    }
    ogg_page page;
    off_t at = -1;
    OggPageReader reader(fd, start.offset, start.offset + kOggPageSearch);
    if (start.content != Content::Ogg || !reader.Next(&page, &at) || at != start.offset || ogg_page_bos(&page) == 0)
        return std::string();
    const long bytes = FirstPacketBytes(page);
    if (bytes > 0 && NamesOpus(page.body, bytes)) {
        const std::optional<OpusHead> head = ParseOpusHead(page.body, bytes);
        if (!head)
            return OpusHeadRefusal(page.body, bytes);
        const std::string stream = "Ogg Opus of channel mapping family " + std::to_string(head->family) + ", " +
                                   std::to_string(head->channels) + (head->channels == 1 ? " channel" : " channels");
        if (head->family <= 1) {
            const std::string refused = OpusSource::Refusal(fd, start.offset);
            if (!refused.empty())
                return stream + ", which libopusfile refuses: " + refused;
        }
        struct stat status {};
        const std::string cause =
                OggOpusPackets::Refusal(fd, start.offset, fstat(fd, &status) == 0 ? status.st_size : 0);
        return stream + ", of which nothing decodes" + (cause.empty() ? "" : ": " + cause);
    }
    switch (OggCodecOf(page).codec) {
    case SourceFormat::Vorbis:
        return "Ogg Vorbis, which libvorbisfile refuses";
    case SourceFormat::Flac:
        return "Ogg FLAC, which libFLAC refuses";
    default:
        return std::string();
    }
}

// The file decoded as its content names it. A file whose content names a
// stream never goes to the MPEG walk, which would find "frames" in its
// samples or packets: where its decoder refuses it, *refusal says why. The
// four bytes of "fLaC" and "OggS" alone name none: they may be the picture
// of an ID3v2 tag whose size ends short inside it (a tagger's fault), and
// where neither libFLAC nor an Ogg decoder finds a stream there, libmpg123's
// walk searches behind the tags as it searches junk (64 KiB), as libmpg123
// does.
std::unique_ptr<PcmSource> OpenDecoder(int fd, const SourceLength* known, std::string* refusal)
{
    const AudioStart start = FindAudioStart(fd);
    if (std::unique_ptr<PcmSource> source = OpenNamed(fd, known, start))
        return source;
    if (start.content != Content::Flac && start.content != Content::Ogg)
        return nullptr;
    *refusal = NamedStreamRefusal(fd, start);
    return refusal->empty() ? Mpg123Source::Open(fd, known) : nullptr;
}

// A file measured before, described from the length kept of it: it is
// asked its length alone, and decodes nothing.
class KeptLength : public PcmSource {
public:
    static std::unique_ptr<PcmSource> Open(const SourceLength& kept)
    {
        std::unique_ptr<KeptLength> source(new KeptLength);
        if (!kept.foundAs || !source->Describe(kept.foundRate, kept.foundChannels, *kept.foundAs, kept))
            return nullptr;
        return source;
    }

protected:
    long DecodeSamples(std::int16_t*, long) override { return -1; }
    long DecodeFloats(float*, long) override { return -1; }

private:
    KeptLength() = default;
};

}  // namespace

bool IsReadableRegularFile(const char* path)
{
    if (path == nullptr)
        return false;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular;
}

std::unique_ptr<PcmSource> OpenPcmSource(const char* path, std::string* refusal, Purpose purpose)
{
    std::string why;
    if (path == nullptr)
        return nullptr;
    // Opened without waiting, then read as usual: the decoders take the
    // descriptor (each a copy of its own), never the path again.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    std::unique_ptr<PcmSource> source;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && fcntl(fd, F_SETFL, 0) == 0) {
        const FileKey key = FileKey::Of(path, status);
        const std::optional<SourceLength> known = LengthCache::Instance().Find(key);
        if (known && purpose == Purpose::Measuring)
            source = KeptLength::Open(*known);
        if (!source)
            source = OpenDecoder(fd, known ? &*known : nullptr, &why);
        if (StopRequested()) {
            source.reset();  // a measuring stopped before its end found no length
            why.clear();
        }
        if (source && !known)
            LengthCache::Instance().Keep(key, source->GetLength());
    }
    close(fd);
    if (refusal != nullptr)
        *refusal = why;
    return source;
}

}  // namespace QlnPlayer
