// Mpg123Source: MPEG audio (Layer I-III) decoded by libmpg123 with mono
// doubled (MPG123_FORCE_STEREO) and the encoder's delay and padding trimmed
// (gapless decoding), as the mpg123 program decodes with "-s --stereo": at
// 44100 Hz its samples are exactly mpg123's. Files of other rates are
// decoded to floating point at their own rate for the conversion. The
// length comes from a scan of every frame.
#pragma once

#include <memory>

#include "PcmSource.h"

struct mpg123_handle_struct;

namespace QlnPlayer {

class Mpg123Source : public PcmSource {
public:
    // Null when the file holds no MPEG audio frame.
    static std::unique_ptr<PcmSource> Open(const char* path);
    ~Mpg123Source() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override { return Decode(out, count); }
    long DecodeFloats(float* out, long count) override { return Decode(out, count); }

private:
    explicit Mpg123Source(mpg123_handle_struct* handle) : handle_(handle) {}
    // The next frames of 8 (16-bit) or 16 (floating-point) bytes.
    long Decode(void* out, long count);

    mpg123_handle_struct* handle_;
    std::size_t frameBytes_ = kOutputFrameBytes;
    bool ended_ = false;
};

}  // namespace QlnPlayer
