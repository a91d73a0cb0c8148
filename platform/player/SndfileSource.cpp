#include "SndfileSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FileHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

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

// Whether a RIFF file (WAVE) at start in the file is shorter than its header
// says: a file cut short, whose frames libsndfile counts to where its data
// ends.
bool RiffCutShort(int fd, off_t start)
{
    unsigned char head[8] = {};
    struct stat status {};
    if (ReadAt(fd, head, sizeof head, start) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        fstat(fd, &status) != 0)
        return false;
    const std::uint32_t size = LittleEndian32(head + 4);
    return size != UINT32_MAX && std::int64_t{size} + 8 > status.st_size - start;
}

// Whether libsndfile would hand what lies at start to a libmpg123 of its own,
// which reports to standard error: an ID3v2 tag (one that the tags skipped
// before do not take), an MPEG frame sync, MPEG audio in a WAVE file.
bool ForLibsndfilesMpg123(int fd, off_t start, const WaveChunks& chunks)
{
    unsigned char head[3] = {};
    if (ReadAt(fd, head, sizeof head, start) != sizeof head)
        return false;
    return std::memcmp(head, "ID3", 3) == 0 || IsMpegSync(head) || chunks.HoldsMpegAudio();
}

// libsndfile's reads of the file (SndfileInput).
SndfileInput& InputOf(void* data) { return *static_cast<SndfileInput*>(data); }

sf_count_t InputLength(void* data)
{
    struct stat status {};
    return fstat(InputOf(data).fd, &status) == 0 ? std::max<sf_count_t>(0, status.st_size - InputOf(data).start) : -1;
}

sf_count_t InputSeek(sf_count_t offset, int whence, void* data)
{
    SndfileInput& input = InputOf(data);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input.position : InputLength(data);
    if (base < 0 || base + offset < 0)
        return -1;
    return input.position = base + offset;
}

sf_count_t InputRead(void* buffer, sf_count_t count, void* data)
{
    SndfileInput& input = InputOf(data);
    // A measuring asked to stop reads no further. While libsndfile reads
    // the file's header, the rest of the file reads as zeros (as a hole
    // does), which it parses to an end as it does any file's; where it
    // met the end of its reads instead, it may parse on for ever (a chunk
    // of an RF64 file's LIST chunk, read again and again). Later reads
    // answer nothing: the decoding ends there.
    ssize_t n = 0;
    if (!StopRequested()) {
        n = pread(input.fd, buffer, static_cast<std::size_t>(count), input.start + input.position);
    } else if (input.opening) {
        n = static_cast<ssize_t>(std::clamp<sf_count_t>(InputLength(data) - input.position, 0, count));
        std::memset(buffer, 0, static_cast<std::size_t>(n));
    }
    if (n <= 0)
        return 0;
    if (input.patchAt >= 0) {
        const sf_count_t from = std::max<sf_count_t>(input.patchAt, input.position);
        const sf_count_t to = std::min<sf_count_t>(input.patchAt + 4, input.position + n);
        for (sf_count_t at = from; at < to; ++at)
            static_cast<unsigned char*>(buffer)[at - input.position] = 0xFF;
    }
    input.position += n;
    return n;
}

sf_count_t InputWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t InputTell(void* data) { return InputOf(data).position; }

SF_VIRTUAL_IO kSndfileInput = {&InputLength, &InputSeek, &InputRead, &InputWrite, &InputTell};

// The front left and right channels of a file libsndfile reads: by its
// channel map (a WAVE file's channel mask, a CAF file's layout) where it has
// one; else the first two.
FrontChannels FrontOf(SNDFILE* file, const SF_INFO& info)
{
    FrontChannels front = FrontChannels::FirstTwo(info.channels);
    if (file == nullptr || info.channels < 3)
        return front;
    std::vector<int> map(static_cast<std::size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        for (int i = 0; i < info.channels; ++i) {
            const int channel = map[static_cast<std::size_t>(i)];
            if (channel == SF_CHANNEL_MAP_LEFT || channel == SF_CHANNEL_MAP_FRONT_LEFT)
                front.left = i;
            else if (channel == SF_CHANNEL_MAP_RIGHT || channel == SF_CHANNEL_MAP_FRONT_RIGHT)
                front.right = i;
        }
    }
    return front;
}

// The formats other sources decode: MPEG audio, FLAC, every Ogg stream
// (Vorbis, FLAC, Opus).
bool TakenElsewhere(int format)
{
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_MPEG || type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG;
}

// Formats whose samples are floating point: their 16-bit samples are the
// floats scaled by 32768, rounded to the nearest and clipped, as
// libvorbisfile's ov_read (and so sox) makes them.
bool HoldsFloats(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::unique_ptr<PcmSource> SndfileSource::Open(int fd, const SourceLength* known, off_t start)
{
    const WaveChunks chunks = WalkWaveChunks(fd, start);
    if (ForLibsndfilesMpg123(fd, start, chunks) || StopRequested())
        return nullptr;
    // Read by descriptor, so that libsndfile does not take a file for MPEG
    // audio by its name (".mp3") and hand it to its own libmpg123.
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<SndfileSource> source(new SndfileSource(own));
    source->input_.start = start;
    source->input_.patchAt = chunks.emptyDataSizeAt < 0 ? -1 : chunks.emptyDataSizeAt - start;
    SF_INFO info;
    // A file of no frame (a WAVE header alone) decodes to nothing.
    if (!source->OpenAtStart(&info) || TakenElsewhere(info.format) || info.channels < 1 || info.samplerate < 1 ||
        info.frames <= 0)
        return nullptr;
    SourceLength length;
    length.frames = static_cast<std::uint64_t>(info.frames);
    length.endsEarly = RiffCutShort(own, start);
    if (source->input_.patchAt >= 0)
        length.claimed = 0;  // the data chunk said it was empty
    if (known != nullptr) {
        length = *known;
    } else if (!source->Decodes(info.frames - 1)) {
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
    input_.fd = descriptor_;
    input_.position = 0;
    input_.opening = true;
    file_ = sf_open_virtual(&kSndfileInput, SFM_READ, info, &input_);
    input_.opening = false;
    channels_ = info->channels;
    floatSamples_ = HoldsFloats(info->format);
    front_ = FrontOf(file_, *info);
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
    while (bad - good > 1 && !StopRequested()) {
        const std::int64_t middle = good + (bad - good) / 2;
        (decodes(middle) ? good : bad) = middle;
    }
    return static_cast<std::uint64_t>(good) + 1;
}

long SndfileSource::DecodeSamples(std::int16_t* out, long count)
{
    if (floatSamples_) {
        count = std::min(count, kDecodeChunkFrames);
        converted_.resize(static_cast<std::size_t>(count) * kOutputChannels);
        const long n = DecodeFloats(converted_.data(), count);
        for (long i = 0; i < n * static_cast<long>(kOutputChannels); ++i)
            out[i] = static_cast<std::int16_t>(
                    std::clamp(std::lrintf(converted_[static_cast<std::size_t>(i)] * 32768.0f), -32768L, 32767L));
        return n;
    }
    count = std::min(count, kDecodeChunkFrames);
    samples_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_short(file_, samples_.data(), count);
    return n < 0 ? -1 : ToStereo(samples_.data(), static_cast<long>(n), front_, out);
}

long SndfileSource::DecodeFloats(float* out, long count)
{
    count = std::min(count, kDecodeChunkFrames);
    floats_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_float(file_, floats_.data(), count);
    return n < 0 ? -1 : ToStereo(floats_.data(), static_cast<long>(n), front_, out);
}

}  // namespace QlnPlayer
