// OpusMultistreamSource: Ogg Opus that libopusfile does not open for its
// channel mapping family (2, ambisonics, RFC 8486; 255, channels of no
// defined order, as ffmpeg writes more than 8; and the reserved families,
// which RFC 7845 5.1.1.4 has read as 255), decoded by libopus's
// multistream decoder with the streams, coupled streams and mapping table
// of its identification header, as ffmpeg decodes it: at 48 kHz, converted
// to 44100 Hz, with its output gain, its pre-skip and its end trimmed as
// its last granule position says (OggOpusPackets.h, whose walk times the
// file too: nothing is decoded to time it). Each link of a chain is decoded
// with its own header. A packet whose framing does not fit the header's
// streams, which the decoder refuses, is left out, as ffmpeg leaves it out:
// the walk finds it, so that the timing says where the file is damaged; one
// the decoder refuses nonetheless is silence of its length. The two
// channels played are those the library plays of any file
// (FrontChannels): of family 255 and the reserved ones, which name no
// order, the first two; of ambisonics the omnidirectional channel W (the
// first, ACN 0), on both, as a mono file is played; of a later link of
// family 0 or 1, its front left and right.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PcmSource.h"

struct OpusMSDecoder;

namespace QlnPlayer {

class OggOpusPackets;
struct OpusHead;

class OpusMultistreamSource : public PcmSource {
public:
    // Null when the file's first link (its first page at start, the offset
    // of its audio behind its tags) is no Opus stream of a family other
    // than 0 and 1 that ParseOpusHead takes, or nothing of it decodes (no
    // packet whose framing fits its streams plays). The source reads a
    // copy of fd; known is the length found before (null: found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known, off_t start = 0);
    ~OpusMultistreamSource() override;

protected:
    // Never asked for: the stream is at 48 kHz, always converted.
    long DecodeSamples(std::int16_t*, long) override { return -1; }
    long DecodeFloats(float* out, long count) override;

private:
    explicit OpusMultistreamSource(int descriptor);
    // A decoder of the link whose header is head (none where libopus makes
    // none: its packets are silence).
    void BeginLink(const OpusHead& head);

    int descriptor_;
    std::unique_ptr<OggOpusPackets> packets_;
    OpusMSDecoder* decoder_ = nullptr;
    FrontChannels front_;
    std::vector<float> decoded_;  // of the link's channels
    PendingStereo pending_;
    std::uint64_t decodedFrames_ = 0;  // played so far
};

}  // namespace QlnPlayer
