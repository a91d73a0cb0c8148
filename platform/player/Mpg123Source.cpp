#include "Mpg123Source.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace QlnPlayer {

namespace {

bool Initialise()
{
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

struct Handle {
    mpg123_handle* handle = nullptr;
    ~Handle()
    {
        if (handle != nullptr) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

// A handle that doubles mono and says nothing on standard error.
mpg123_handle* NewHandle()
{
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle != nullptr &&
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0) != MPG123_OK) {
        mpg123_delete(handle);
        return nullptr;
    }
    return handle;
}

// Once the stream's first frames are found, junk of any length between
// frames is skipped (the limit stays as libmpg123 has it before, so that a
// file that is no MPEG audio is not searched to its end for a frame).
void ResyncWithoutLimit(mpg123_handle* handle) { mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0); }

// Samples of a frame of the header's layer and version.
long SamplesPerFrame(const mpg123_frameinfo& info)
{
    if (info.layer == 1)
        return 384;
    return info.layer == 3 && info.version != MPG123_1_0 ? 576 : 1152;
}

// Whether the bytes from at to the end are a tag behind the last frame
// (ID3v1, APE, Lyrics3) rather than the start of a frame cut off.
bool IsTrailingTag(int fd, off_t at, off_t size)
{
    char head[11] = {};
    if (pread(fd, head, sizeof head, at) < 3)
        return false;
    return (size - at == 128 && std::memcmp(head, "TAG", 3) == 0) || std::memcmp(head, "APETAGEX", 8) == 0 ||
           std::memcmp(head, "LYRICSBEGIN", 11) == 0;
}

// Walks the frames of fd (without decoding them) for junk between two
// frames and for a frame cut off at the end, into length.
void FindDamage(int fd, SourceLength* length)
{
    Handle walk{NewHandle()};
    struct stat status {};
    if (walk.handle == nullptr || fstat(fd, &status) != 0 || lseek(fd, 0, SEEK_SET) != 0 ||
        mpg123_open_fd(walk.handle, fd) != MPG123_OK)
        return;
    off_t end = -1;  // of the last frame
    std::uint64_t samples = 0;
    for (;;) {
        const int result = mpg123_framebyframe_next(walk.handle);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        mpg123_frameinfo info{};
        mpg123_info(walk.handle, &info);
        const off_t at = mpg123_framepos(walk.handle);
        if (end < 0)
            ResyncWithoutLimit(walk.handle);
        else if (at != end && length->damagedAt == SourceLength::kWhole)
            length->damagedAt = samples;
        end = at + info.framesize;
        samples += static_cast<std::uint64_t>(SamplesPerFrame(info));
    }
    length->endsEarly = end >= 0 && end < status.st_size && !IsTrailingTag(fd, end, status.st_size);
}

}  // namespace

std::unique_ptr<PcmSource> Mpg123Source::Open(int fd, const SourceLength* known)
{
    if (!Initialise())
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    mpg123_handle* handle = NewHandle();
    if (handle == nullptr) {
        close(own);
        return nullptr;
    }
    std::unique_ptr<Mpg123Source> source(new Mpg123Source(handle, own));
    SourceLength length;
    if (known != nullptr)
        length = *known;
    else
        FindDamage(own, &length);
    // The output: two channels at the file's rate, 16-bit at 44100 Hz, else
    // 32-bit floating point for the conversion. Set before the first frame
    // is read: a change of format in the middle confuses the decoder.
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    if (mpg123_format_none(handle) != MPG123_OK)
        return nullptr;
    for (std::size_t i = 0; i < rateCount; ++i) {
        const int encoding = rates[i] == kOutputRate ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32;
        if (mpg123_format(handle, rates[i], MPG123_STEREO, encoding) != MPG123_OK)
            return nullptr;
    }
    if (lseek(own, 0, SEEK_SET) != 0 || mpg123_open_fd(handle, own) != MPG123_OK)
        return nullptr;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_frameinfo info{};
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || mpg123_info(handle, &info) != MPG123_OK ||
        rate <= 0)
        return nullptr;
    ResyncWithoutLimit(handle);
    source->frameBytes_ = encoding == MPG123_ENC_SIGNED_16 ? kOutputFrameBytes : kOutputChannels * sizeof(float);
    // The whole file is scanned for the exact length; decoding restarts at
    // the first frame. The scan also sets the gapless trimming from the
    // frames found, where a decode without it trims by the encoder's tag:
    // alike for a whole file, not for one with frames lost or cut off, which
    // is scanned also when its length is known.
    const bool whole = known != nullptr && known->damagedAt == SourceLength::kWhole && !known->endsEarly;
    if (!whole && mpg123_scan(handle) != MPG123_OK)
        return nullptr;
    if (known == nullptr) {
        const off_t frames = mpg123_length(handle);
        if (frames <= 0)
            return nullptr;
        length.frames = static_cast<std::uint64_t>(frames);
    }
    if (!source->Describe(static_cast<std::uint32_t>(rate), info.mode == MPG123_M_MONO ? 1 : 2, SourceFormat::Mp3,
                          length))
        return nullptr;
    return source;
}

Mpg123Source::~Mpg123Source()
{
    mpg123_close(handle_);
    mpg123_delete(handle_);
    close(descriptor_);
}

long Mpg123Source::Decode(void* out, long count)
{
    while (!ended_) {
        std::size_t done = 0;
        const int result = mpg123_read(handle_, static_cast<unsigned char*>(out),
                                       static_cast<std::size_t>(count) * frameBytes_, &done);
        if (result == MPG123_DONE)
            ended_ = true;
        else if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            return -1;
        if (done != 0)
            return static_cast<long>(done / frameBytes_);
    }
    return 0;
}

}  // namespace QlnPlayer
