// OpusSource: Ogg Opus decoded by libopusfile, the format's reference
// decoder, as it decodes a stream (as opusdec decodes standard input): at
// 48 kHz, converted to 44100 Hz; each link of a chain with its pre-skip and
// its end trimmed as its granule positions say, whatever its channel count
// (mono is played on both channels; of more channels the front left and
// right are kept, by Vorbis's channel order, which Opus's channel mapping 1
// takes). Behind a page that is lost or broken (a hole in the page
// sequence) what libopusfile leaves out is left out: the packets lost, and
// the 80 ms its decoder takes to settle again. A packet that does not
// decode is silence of its length.
//
// The length is what libopusfile delivers, counted by one read of the file
// in which libopusfile times every packet and decodes none; each packet's
// framing is checked against its link's streams (OpusFraming.h), so that
// the count knows where a packet does not decode (the file is damaged
// there), and a file none of whose packets decodes is none. It ends early
// where the stream ends before the file does: a last page that does not end
// the stream, bytes behind the last page (junk, zeros, a hole), or a link
// that libopusfile does not follow: one of another codec (named where it
// is Vorbis or FLAC), also one written under the serial number of the link
// before (which libopusfile would take for more of the Opus stream), or one
// whose headers or timing are broken. libopusfile reads the file as the
// pages that the page reader finds (OggPages.h), handed to it one by one,
// and when it plays, no further than the last page the count handed it; a
// comment header that goes on past its first page (a cover picture of many
// megabytes) is passed over without being held, libopusfile handed an
// empty one in its place (it decodes nothing by the comments). A packet
// whose TOC gives it no length (more than 120 ms), which libopusfile leaves
// out unseen, is left out, and the count tells where it is (damage).
// libopusfile is opened for decoding at the first PCM asked for, so that
// a source only measured reads the file once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PcmSource.h"

struct OggOpusFile;

namespace QlnPlayer {

class OpusPageFeed;

class OpusSource : public PcmSource {
public:
    // Null when the file is no Ogg Opus stream (its first page, at start,
    // the offset of its audio behind its tags, begins none) or nothing of it
    // decodes. The source reads a copy of fd; known is the length found
    // before (null: found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known, off_t start = 0);
    ~OpusSource() override;
    // Why libopusfile refuses to open the Opus stream whose first page is
    // at start, in words for the log, where it refuses it for a reason the
    // file shows ("the packets that end on its first audio page play longer
    // than the page's granule position", which opusdec refuses too); else
    // empty (also where it opens the stream).
    static std::string Refusal(int fd, off_t start);

protected:
    // Never asked for: the stream is at 48 kHz, always converted.
    long DecodeSamples(std::int16_t*, long) override { return -1; }
    long DecodeFloats(float* out, long count) override;

private:
    explicit OpusSource(int descriptor);
    // libopusfile over the pages from start up to end, decoding each packet
    // (silence of its length where it does not decode): false where it
    // finds no Opus stream.
    bool OpenFile(off_t start, off_t end);

    int descriptor_;
    off_t start_ = 0;  // the pages libopusfile decodes, from the first up to end_
    off_t end_ = 0;
    std::unique_ptr<OpusPageFeed> feed_;
    OggOpusFile* file_ = nullptr;
    std::vector<float> decoded_;  // of the link's channels, as libopusfile delivers them
    PendingStereo pending_;
    std::uint64_t decodedFrames_ = 0;  // delivered by libopusfile so far
};

}  // namespace QlnPlayer
