#include "SndfileSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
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
    default:
        return SourceFormat::Other;
    }
}

// Whether a RIFF file (WAVE) is shorter than its header says: a file cut
// short, whose frames libsndfile counts to where its data ends.
bool RiffCutShort(int fd)
{
    unsigned char head[8] = {};
    struct stat status {};
    if (pread(fd, head, sizeof head, 0) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 || fstat(fd, &status) != 0)
        return false;
    const std::uint32_t size = head[4] | head[5] << 8 | head[6] << 16 | static_cast<std::uint32_t>(head[7]) << 24;
    return size != UINT32_MAX && std::int64_t{size} + 8 > status.st_size;
}

// The formats other sources decode: MPEG audio, FLAC, Ogg Vorbis.
bool TakenElsewhere(int format)
{
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_MPEG || type == SF_FORMAT_FLAC ||
           (type == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS);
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

std::unique_ptr<PcmSource> SndfileSource::Open(int fd, const SourceLength* known)
{
    // Read by descriptor, so that libsndfile does not take a file for MPEG
    // audio by its name (".mp3") and hand it to its own libmpg123.
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<SndfileSource> source(new SndfileSource(own));
    SF_INFO info;
    if (!source->OpenAtStart(&info) || TakenElsewhere(info.format) || info.channels < 1 || info.samplerate < 1 ||
        info.frames < 0)
        return nullptr;
    SourceLength length;
    length.frames = static_cast<std::uint64_t>(info.frames);
    length.endsEarly = RiffCutShort(own);
    if (known != nullptr) {
        length = *known;
    } else if (length.frames != 0 && !source->Decodes(info.frames - 1)) {
        length.frames = source->FindEnd(info.frames - 1);
        length.endsEarly = true;
        if (length.frames == 0)
            return nullptr;
    }
    // The decode starts at the first frame, as it does without the checks
    // above (a seek back may not leave a decoder where a new one starts).
    if (!source->OpenAtStart(&info) ||
        !source->Describe(static_cast<std::uint32_t>(info.samplerate), static_cast<std::uint32_t>(info.channels),
                          FormatOf(info.format), length))
        return nullptr;
    return source;
}

SndfileSource::~SndfileSource()
{
    if (file_ != nullptr)
        sf_close(file_);
    close(descriptor_);
}

bool SndfileSource::OpenAtStart(SF_INFO* info)
{
    if (file_ != nullptr)
        sf_close(file_);
    file_ = nullptr;
    std::memset(info, 0, sizeof *info);
    // libsndfile takes the descriptor's position for the start of the file.
    if (lseek(descriptor_, 0, SEEK_SET) != 0)
        return false;
    file_ = sf_open_fd(descriptor_, SFM_READ, info, SF_FALSE);
    channels_ = info->channels;
    floatSamples_ = HoldsFloats(info->format);
    return file_ != nullptr;
}

bool SndfileSource::Decodes(std::int64_t last)
{
    // A seek past the data fails, or ends at the last frame there is.
    if (sf_seek(file_, last, SEEK_SET) != last)
        return false;
    floats_.resize(static_cast<std::size_t>(channels_));
    return sf_readf_float(file_, floats_.data(), 1) == 1;
}

std::uint64_t SndfileSource::FindEnd(std::int64_t end)
{
    // Each probe from a new start: after a failed seek a decoder may deliver
    // nothing more.
    SF_INFO info;
    auto decodes = [&](std::int64_t frame) { return OpenAtStart(&info) && Decodes(frame); };
    if (!decodes(0))
        return 0;
    std::int64_t good = 0;   // decodes
    std::int64_t bad = end;  // does not
    while (bad - good > 1) {
        const std::int64_t middle = good + (bad - good) / 2;
        (decodes(middle) ? good : bad) = middle;
    }
    return static_cast<std::uint64_t>(good) + 1;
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
    return n < 0 ? -1 : ToStereo(samples_.data(), static_cast<long>(n), channels_, out);
}

long SndfileSource::DecodeFloats(float* out, long count)
{
    count = std::min(count, kChunkFrames);
    floats_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_float(file_, floats_.data(), count);
    return n < 0 ? -1 : ToStereo(floats_.data(), static_cast<long>(n), channels_, out);
}

}  // namespace QlnPlayer
