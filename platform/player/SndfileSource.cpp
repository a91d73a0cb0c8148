#include "SndfileSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QlnPlayer {

namespace {

constexpr long kChunkFrames = 4096;

SourceFormat FormatOf(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return SourceFormat::Wave;
    case SF_FORMAT_FLAC:
        return SourceFormat::Flac;
    case SF_FORMAT_OGG:
        return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ? SourceFormat::Vorbis : SourceFormat::Other;
    default:
        return SourceFormat::Other;
    }
}

// Two channels of the frames read: mono doubled, the first two kept of more.
template <typename T>
long ToStereo(const std::vector<T>& in, sf_count_t frames, int channels, T* out)
{
    for (sf_count_t i = 0; i < frames; ++i) {
        const T* frame = in.data() + i * channels;
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
    return static_cast<long>(frames);
}

// Formats whose samples are floating point: their 16-bit samples are the
// floats scaled by 32768, rounded to the nearest and clipped, as
// libvorbisfile's ov_read (and so sox) makes them.
bool HoldsFloats(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::unique_ptr<PcmSource> SndfileSource::Open(const char* path)
{
    // Opened by descriptor, so that libsndfile does not take a file for MPEG
    // audio by its name (".mp3") and hand it to its own libmpg123.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<SndfileSource> source(new SndfileSource(file, fd, info.channels, HoldsFloats(info.format)));
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || info.channels < 1 || info.samplerate < 1 ||
        info.frames < 0)
        return nullptr;
    if (!source->Describe(static_cast<std::uint32_t>(info.samplerate), static_cast<std::uint32_t>(info.channels),
                          FormatOf(info.format), static_cast<std::uint64_t>(info.frames)))
        return nullptr;
    return source;
}

SndfileSource::~SndfileSource()
{
    sf_close(file_);
    close(descriptor_);
}

long SndfileSource::DecodeSamples(std::int16_t* out, long count)
{
    if (floatSamples_) {
        count = std::min(count, kChunkFrames);
        converted_.resize(static_cast<std::size_t>(count) * kOutputChannels);
        const long n = DecodeFloats(converted_.data(), count);
        for (long i = 0; i < n * static_cast<long>(kOutputChannels); ++i)
            out[i] = static_cast<std::int16_t>(
                    std::clamp(std::lrintf(converted_[static_cast<std::size_t>(i)] * 32768.0f), -32768L, 32767L));
        return n;
    }
    count = std::min(count, kChunkFrames);
    samples_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_short(file_, samples_.data(), count);
    return n < 0 ? -1 : ToStereo(samples_, n, channels_, out);
}

long SndfileSource::DecodeFloats(float* out, long count)
{
    count = std::min(count, kChunkFrames);
    floats_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_float(file_, floats_.data(), count);
    return n < 0 ? -1 : ToStereo(floats_, n, channels_, out);
}

}  // namespace QlnPlayer
