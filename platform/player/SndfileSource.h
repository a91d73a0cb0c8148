// SndfileSource: a file that libsndfile reads (WAVE, FLAC, Ogg Vorbis and
// its other formats, but not MPEG audio, which Mpg123Source decodes). Mono
// is played on both channels; of more channels the first two (front left
// and right) are kept. Floating-point formats are rounded to 16 bits as
// libvorbisfile does it.
//
// libsndfile's length is taken when the file's last frame by that length
// decodes. A file cut short (a copy or a download broken off) promises more:
// a FLAC file's header keeps the whole length, an Ogg file without its last
// page has none that libsndfile can tell (it reports SF_COUNT_MAX, as for a
// FLAC file written as a stream, whose header has none). The length is then
// the frames that decode from the start, and a file of which nothing decodes
// is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PcmSource.h"

struct sf_private_tag;
struct SF_INFO;

namespace QlnPlayer {

class SndfileSource : public PcmSource {
public:
    // Null when libsndfile cannot read the file, it holds MPEG audio, or
    // nothing of a file cut short decodes.
    static std::unique_ptr<PcmSource> Open(const char* path);
    ~SndfileSource() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override;
    long DecodeFloats(float* out, long count) override;

private:
    explicit SndfileSource(int descriptor) : descriptor_(descriptor) {}
    // libsndfile over the file from its start (again), its description in
    // *info: false when it cannot read the file.
    bool OpenAtStart(SF_INFO* info);
    // Whether frame number last decodes.
    bool Decodes(std::int64_t last);
    // The frames that decode from the current position to the end or the
    // first error.
    std::uint64_t CountFrames();

    sf_private_tag* file_ = nullptr;
    int descriptor_;  // the open file, closed after libsndfile let it go
    int channels_ = 0;
    bool floatSamples_ = false;  // a floating-point format (Vorbis ...)
    std::vector<float> converted_;
    std::vector<std::int16_t> samples_;  // frames of the file as read
    std::vector<float> floats_;
};

}  // namespace QlnPlayer
