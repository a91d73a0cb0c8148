#include "Mpg123Source.h"

#include <mpg123.h>

namespace QlnPlayer {

namespace {

bool Initialise()
{
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

}  // namespace

std::unique_ptr<PcmSource> Mpg123Source::Open(const char* path)
{
    if (!Initialise())
        return nullptr;
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr)
        return nullptr;
    std::unique_ptr<Mpg123Source> source(new Mpg123Source(handle));
    // The output: two channels at the file's rate, 16-bit at 44100 Hz, else
    // 32-bit floating point for the conversion. Set before the first frame
    // is read: a change of format in the middle confuses the decoder.
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_format_none(handle) != MPG123_OK)
        return nullptr;
    for (std::size_t i = 0; i < rateCount; ++i) {
        const int encoding = rates[i] == kOutputRate ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32;
        if (mpg123_format(handle, rates[i], MPG123_STEREO, encoding) != MPG123_OK)
            return nullptr;
    }
    if (mpg123_open(handle, path) != MPG123_OK)
        return nullptr;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_frameinfo info{};
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || mpg123_info(handle, &info) != MPG123_OK ||
        rate <= 0)
        return nullptr;
    source->frameBytes_ = encoding == MPG123_ENC_SIGNED_16 ? kOutputFrameBytes : kOutputChannels * sizeof(float);
    // The whole file is scanned for the exact length; decoding restarts at
    // the first frame.
    if (mpg123_scan(handle) != MPG123_OK)
        return nullptr;
    const off_t length = mpg123_length(handle);
    if (length <= 0)
        return nullptr;
    if (!source->Describe(static_cast<std::uint32_t>(rate), info.mode == MPG123_M_MONO ? 1 : 2, SourceFormat::Mp3,
                          static_cast<std::uint64_t>(length)))
        return nullptr;
    return source;
}

Mpg123Source::~Mpg123Source()
{
    mpg123_close(handle_);
    mpg123_delete(handle_);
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
