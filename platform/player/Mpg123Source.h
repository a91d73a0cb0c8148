// Mpg123Source: MPEG audio (Layer I-III) decoded by libmpg123 with mono
// doubled (MPG123_FORCE_STEREO), frame by frame, as the mpg123 program
// decodes with "-s --stereo --resync-limit -1": at 44100 Hz its samples are
// exactly mpg123's.
//
// The frames are found by the library itself (MpegFrames.h) and handed to
// libmpg123 one by one, so that what is decoded is what was measured: the
// length is the samples of the frames found, less the encoder's delay and
// padding that the file's LAME tag announces (trimmed as libmpg123 trims
// them, for the frames its Xing/Info frame counts). Where that count differs
// from the frames found, the frames are the length, and the source says
// what the header claimed. Junk between frames is skipped (the damage:
// frames lost are left out, as mpg123 and ffmpeg leave them out), never
// decoded; frames at another rate behind the first ones are a stretch of
// their own rate, converted as a file of that rate is, whatever rates come
// after it. Free-format frames are handed to libmpg123 with their size.
#pragma once

#include <memory>
#include <vector>

#include "MpegFrames.h"
#include "PcmSource.h"

struct mpg123_handle_struct;

namespace QlnPlayer {

class Mpg123Source : public PcmSource {
public:
    // Null when the file holds no MPEG audio frame, or the measuring is
    // stopped. The source reads a copy of fd; known is the length found
    // before (null: found here, by one read of the file).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known);
    ~Mpg123Source() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override { return Decode(out, count, false); }
    long DecodeFloats(float* out, long count) override { return Decode(out, count, true); }

private:
    explicit Mpg123Source(int descriptor);
    // The next frames, of two 16-bit samples (the frames of a stretch at
    // 44100 Hz) or two floating-point ones (of a stretch at another rate):
    // never a frame of the other kind, which belongs to the next stretch.
    long Decode(void* out, long count, bool floats);
    // Decodes the next frame into pending_ (the samples kept of it): false at
    // the end of the frames.
    bool DecodeNextFrame();
    // A handle that decodes frames like frame, fed by Decode.
    bool OpenHandle(const MpegFrame& frame);

    int descriptor_;
    MpegFrameReader reader_;
    mpg123_handle_struct* handle_ = nullptr;
    MpegFormat handleFormat_;
    std::uint32_t handleFreeFormatBytes_ = 0;
    bool pendingFloats_ = false;  // what the handle and pending_ hold
    std::uint64_t frameIndex_ = 0;
    std::vector<unsigned char> pending_;
    std::size_t pendingAt_ = 0;
};

}  // namespace QlnPlayer
