// FlacSource: FLAC decoded by libFLAC, the format's reference decoder, as
// the flac program decodes it (also with --decode-through-errors): where
// frames are lost to damage, silence of their length stands in their place,
// by the sample numbers of the frames around it. Mono is played on both
// channels; of more channels the first two (front left and right) are kept.
// Samples of other widths than 16 bits are shifted to 16 bits (as libsndfile
// gives them); files of other rates than 44100 Hz are converted from
// floating point.
//
// The length is found from the frame headers' sample numbers, without
// decoding the file: from the start of the first frame that decodes to the
// end of the last one (a few frames at each end are decoded). A frame whose
// samples lie beyond the stream's length (its header, when it gives one)
// counts as damage. A file whose last frame ends before the length its
// header gives, or with bytes behind its last frame, ends early (cut short).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PcmSource.h"

namespace QlnPlayer {

class FlacStream;

class FlacSource : public PcmSource {
public:
    // Null when the file is no FLAC stream (by its signature) or nothing of
    // it decodes. The source reads a copy of fd; known is the length found
    // before (null: found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known);
    ~FlacSource() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override;
    long DecodeFloats(float* out, long count) override;

private:
    explicit FlacSource(int descriptor);
    // Makes the current frame cover the sample next_: false at the end of
    // the stream. Silence stands in for a sample no frame gave.
    bool Fill();
    template <typename T, typename ToOutput>
    long Deliver(T* out, long count, ToOutput convert);

    int descriptor_;
    std::unique_ptr<FlacStream> stream_;
    std::uint64_t first_ = 0;  // the first sample
    std::uint64_t next_ = 0;   // the sample delivered next
    std::uint64_t end_ = 0;    // the sample behind the last
};

}  // namespace QlnPlayer
