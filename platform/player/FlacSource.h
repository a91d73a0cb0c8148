// FlacSource: FLAC decoded by libFLAC, the format's reference decoder, as
// the flac program decodes it with --decode-through-errors: the frames of
// the file in their order, and where frames are lost to damage, silence of
// their length in their place, by the sample numbers of the frames around
// it. Mono is played on both channels; of more channels the first two
// (front left and right in FLAC's channel order) are kept. Samples of other
// widths than 16 bits are shifted to 16 bits (as libsndfile gives them);
// files of other rates than 44100 Hz are converted from floating point.
//
// The frames are those one walk over the file finds (FlacFrames.h), each
// checked by its CRC-16; libFLAC decodes each of them alone. The length is
// that walk's count, nothing decoded: the STREAMINFO block's total is a
// claim, not the length, so a file whose total is wrong, or that is two
// streams joined (a second stream's frames, numbered from 0 again, follow
// the first's), is decoded whole. A file whose last frame is cut off, with
// bytes behind its last frame, or whose frames end before its total ends
// early (cut short); a stretch of lost frames is damage, where it begins.
//
// An Ogg FLAC file's frames are its packets (OggFlacFrames.h), each decoded
// alone as a native stream's frame is, behind the header its first packet
// holds; its links are decoded while they keep the first's format, and a
// link that does not ends the decoding, named, as in an Ogg Vorbis chain.
#pragma once

#include <cstdint>
#include <memory>

#include "FlacFrames.h"
#include "PcmSource.h"

namespace QlnPlayer {

class FlacStream;

// Where the frames of a walk go in the PCM: in the file's order, each
// behind the one before. Silence of their length stands in for frames lost
// between two (by their sample numbers), as much as the bytes lost between
// them could have held; a frame that does not go on from the one before
// (the next stream of a joined file, numbered from 0 again) follows it
// directly. Frames lost before the first are damage at its start.
class FlacPlacement {
public:
    // Places frame, lostBytes behind the frame before (or the header):
    // the frames of silence that go before it.
    std::uint64_t Place(const FlacFrame& frame, off_t lostBytes);
    // The frames placed, silence included.
    std::uint64_t Position() const { return position_; }
    // The sample number behind the last frame placed (in its own stream).
    std::uint64_t StreamEnd() const { return expected_; }
    // Where the first silence for lost frames begins (SourceLength::kWhole
    // when none).
    std::uint64_t DamagedAt() const { return damagedAt_; }

private:
    bool started_ = false;
    std::uint64_t expected_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t damagedAt_ = SourceLength::kWhole;
};

class FlacSource : public PcmSource {
public:
    // Null when the file is no FLAC stream (by its signature "fLaC" at start,
    // the offset of its audio behind its tags, or an Ogg page there that
    // begins an Ogg FLAC stream) or holds no frame. The source reads a copy
    // of fd; known is the length found before (null: found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known, off_t start = 0);
    ~FlacSource() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override;
    long DecodeFloats(float* out, long count) override;

private:
    explicit FlacSource(int descriptor);
    // Takes the next frame of the walk (and the silence before it): false
    // behind the last.
    bool Fill();
    template <typename T, typename ToOutput>
    long Deliver(T* out, long count, ToOutput convert);

    int descriptor_;
    std::unique_ptr<FlacStream> stream_;
    std::unique_ptr<FlacFrameSource> walk_;
    FlacPlacement placement_;
    std::uint64_t silence_ = 0;  // frames of silence before the frame's samples
    std::uint32_t frameLength_ = 0;
    std::uint32_t frameLeft_ = 0;  // samples of the frame not delivered
    bool frameDecoded_ = false;    // else silence stands in for it
};

}  // namespace QlnPlayer
