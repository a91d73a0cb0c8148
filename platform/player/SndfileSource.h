// SndfileSource: a file that libsndfile reads (WAVE and its other formats,
// but not MPEG audio, FLAC, Ogg Vorbis and Ogg Opus, which Mpg123Source,
// FlacSource, VorbisSource and OpusSource decode). Mono is played on both channels; of more
// channels the front left and right are kept, by the file's channel map
// (a WAVE file's channel mask) where it has one, else the first two.
// Floating-point formats are rounded to 16 bits as libvorbisfile does it.
//
// libsndfile's length is taken when the file's last frame by that length
// decodes. A file cut short (a copy or a download broken off) may promise
// more, or a length libsndfile cannot tell (SF_COUNT_MAX): the length is
// then the last frame that decodes, found by bisection with seeks (nothing
// decoded but the frames sought), the file ends early, and a file of which
// nothing decodes is refused, as is a file of no frame (a WAVE header
// alone). A WAVE file whose data chunk says it is empty though bytes follow
// it (a recorder that stopped before it wrote its header) is read to its
// end, as ffmpeg reads it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PcmSource.h"

struct sf_private_tag;
struct SF_INFO;

namespace QlnPlayer {

// What libsndfile reads: the file from start on (behind the tags before
// its audio) through its descriptor, by position, with an empty WAVE data
// chunk's size (the 4 bytes at patchAt) read as 0xFFFFFFFF, which
// libsndfile takes for data up to the file's end. Positions count from
// start.
struct SndfileInput {
    int fd = -1;
    std::int64_t start = 0;
    std::int64_t position = 0;
    std::int64_t patchAt = -1;
    bool opening = false;  // libsndfile reads the header
};

class SndfileSource : public PcmSource {
public:
    // Null when libsndfile cannot read the file, it holds MPEG audio (also
    // in a WAVE file, or where an ID3v2 tag begins what libsndfile reads:
    // libsndfile would hand it to a libmpg123 of its own, which reports to
    // standard error), FLAC or Ogg Vorbis, or nothing of a file cut short
    // decodes. libsndfile reads the file from start on (the offset of its
    // audio behind its tags), through a copy of fd; known is the length
    // found before (null: found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known, off_t start = 0);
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
    // The frames before the first that does not decode, which lies at or
    // before end (frame 0 decodes).
    std::uint64_t FindEnd(std::int64_t end);

    sf_private_tag* file_ = nullptr;
    int descriptor_;  // the open file, closed after libsndfile let it go
    int channels_ = 0;
    FrontChannels front_;
    SndfileInput input_;
    bool floatSamples_ = false;  // a floating-point format (Vorbis ...)
    std::vector<float> converted_;
    std::vector<std::int16_t> samples_;  // frames of the file as read
    std::vector<float> floats_;
};

}  // namespace QlnPlayer
