// Mpg123Source: MPEG audio (Layer I-III) decoded by libmpg123 with mono
// doubled (MPG123_FORCE_STEREO) and the encoder's delay and padding trimmed
// (gapless decoding), as the mpg123 program decodes with "-s --stereo
// --resync-limit -1": at 44100 Hz its samples are exactly mpg123's. Files of
// other rates are decoded to floating point at their own rate for the
// conversion.
//
// Past its first frames the stream resynchronises across junk of any length
// (a damaged stretch of the file): the frames lost are left out, as mpg123
// and ffmpeg leave them out. The length comes from libmpg123's scan of
// every frame header (no frame is decoded for it); a walk over the frames
// finds where junk lies between them (the damage) and whether the file ends
// inside a frame (cut short).
#pragma once

#include <memory>

#include "PcmSource.h"

struct mpg123_handle_struct;

namespace QlnPlayer {

class Mpg123Source : public PcmSource {
public:
    // Null when the file holds no MPEG audio frame. The source reads a copy
    // of fd; known is the length found before (null: found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known);
    ~Mpg123Source() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override { return Decode(out, count); }
    long DecodeFloats(float* out, long count) override { return Decode(out, count); }

private:
    Mpg123Source(mpg123_handle_struct* handle, int descriptor) : handle_(handle), descriptor_(descriptor) {}
    // The next frames of 8 (16-bit) or 16 (floating-point) bytes.
    long Decode(void* out, long count);

    mpg123_handle_struct* handle_;
    int descriptor_;  // the handle's file, closed with it
    std::size_t frameBytes_ = kOutputFrameBytes;
    bool ended_ = false;
};

}  // namespace QlnPlayer
