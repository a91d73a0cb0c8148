// SndfileSource: a file that libsndfile reads (WAVE, FLAC, Ogg Vorbis and
// its other formats, but not MPEG audio, which Mpg123Source decodes). Mono
// is played on both channels; of more channels the first two (front left
// and right) are kept. Floating-point formats are rounded to 16 bits as
// libvorbisfile does it.
#pragma once

#include <memory>
#include <vector>

#include "PcmSource.h"

struct sf_private_tag;

namespace QlnPlayer {

class SndfileSource : public PcmSource {
public:
    // Null when libsndfile cannot read the file or it holds MPEG audio.
    static std::unique_ptr<PcmSource> Open(const char* path);
    ~SndfileSource() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override;
    long DecodeFloats(float* out, long count) override;

private:
    SndfileSource(sf_private_tag* file, int descriptor, int channels, bool floatSamples)
        : file_(file), descriptor_(descriptor), channels_(channels), floatSamples_(floatSamples)
    {
    }

    sf_private_tag* file_;
    int descriptor_;  // the open file, closed after libsndfile let it go
    int channels_;
    bool floatSamples_;  // a floating-point format (Vorbis ...)
    std::vector<float> converted_;
    std::vector<std::int16_t> samples_;  // frames of the file as read
    std::vector<float> floats_;
};

}  // namespace QlnPlayer
