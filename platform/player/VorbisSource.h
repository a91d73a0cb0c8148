// VorbisSource: Ogg Vorbis decoded by libvorbisfile, as oggdec and sox
// decode it: ov_read's 16-bit samples at 44100 Hz, floating point for the
// conversion at other rates. Mono is played on both channels; of more
// channels the front left and right are kept (by Vorbis's channel order:
// the third channel is the front right of 3, 5, 6, 7 and 8 channels). A stretch of the file that is lost or
// broken (a page missing or failing its checksum) leaves out the packets it
// held, as libvorbisfile leaves them out.
//
// The length is what libvorbisfile decodes, counted by one walk over the
// file's pages and packets, nothing decoded: each audio packet's samples
// from its block size and the granule positions as libvorbis takes them.
// Granule positions are a claim: the last page's may cut at most its last
// packet short, so a file whose links' last pages claim more or far less
// than their packets hold is timed, played and burned as decoded whole (as
// oggdec decodes it). A file whose last page does not end the stream, or
// with bytes behind its last page (junk, zeros, a hole), ends early (cut
// short). Of a chain the links are decoded up to the first that the
// decoding does not follow, where the length ends early: a link of another
// channel count or rate, or of another codec (both named), or a stream
// written again under its serial number with other headers; one stream
// written twice under one serial number decodes whole. The walk reads what
// the file holds once (the holes of a sparse file not at all), in memory
// that does not grow with the links; libvorbisfile then reads the file as
// a stream, link after link, no further than the last page the walk found.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PcmSource.h"

struct OggVorbis_File;

namespace QlnPlayer {

class VorbisSource : public PcmSource {
public:
    // Null when the file is no Ogg Vorbis stream or nothing of it decodes.
    // The file is read from start on (the offset of its audio behind its
    // tags), through a copy of fd; known is the length found before (null:
    // found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known, off_t start = 0);
    ~VorbisSource() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override;
    long DecodeFloats(float* out, long count) override;

private:
    explicit VorbisSource(int descriptor);
    // libvorbisfile over the file from start_ up to end_, as a stream (not
    // seekable), link after link: false when it is no Ogg Vorbis stream.
    // Where it may seek, libvorbisfile 1.3.7 leaves out the first link of
    // some chains (as oggdec and sox then do), and its open reads and keeps
    // every link's headers, bisecting on through the links when a read
    // answers nothing (as a stop does).
    bool OpenAtStart();
    void CloseFile();

    int descriptor_;
    std::int64_t start_ = 0;     // where the file begins for it: behind the tags before its audio
    std::int64_t position_ = 0;  // libvorbisfile's place in the file
    std::int64_t end_ = 0;       // where the file ends for it: behind the last page decoded from
    std::unique_ptr<OggVorbis_File> file_;
    bool open_ = false;
    int channels_ = 0;
    FrontChannels front_;
    std::vector<char> bytes_;
};

}  // namespace QlnPlayer
