// VorbisSource: Ogg Vorbis decoded by libvorbisfile, as oggdec and sox
// decode it: ov_read's 16-bit samples at 44100 Hz, floating point for the
// conversion at other rates. Mono is played on both channels; of more
// channels the first two are kept. A stretch of the file that is lost or
// broken (a page missing or failing its checksum) leaves out the packets it
// held, as libvorbisfile leaves them out.
//
// The length is the last whole page's granule position (libvorbisfile's
// total, found by seeks from the end) when a walk over the pages (their
// checksums and sequence numbers, nothing decoded) finds none lost; only a
// file with a lost stretch is decoded whole to count what decodes. A file
// whose last page does not end the stream, or with bytes behind it, ends
// early (cut short). Chained streams are counted by decoding too; a chain
// whose links differ in channels or rate is not taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PcmSource.h"

struct OggVorbis_File;

namespace QlnPlayer {

class VorbisSource : public PcmSource {
public:
    // Null when the file is no Ogg Vorbis stream or nothing of it decodes.
    // The source reads a copy of fd; known is the length found before (null:
    // found here).
    static std::unique_ptr<PcmSource> Open(int fd, const SourceLength* known);
    ~VorbisSource() override;

protected:
    long DecodeSamples(std::int16_t* out, long count) override;
    long DecodeFloats(float* out, long count) override;

private:
    explicit VorbisSource(int descriptor);
    // libvorbisfile over the file from its start (again): false when it is
    // no Ogg Vorbis stream, or a chain whose links differ in channels or rate.
    bool OpenAtStart();
    void CloseFile();
    // The frames that decode from the current place to the end; the frame
    // behind the first lost stretch into *firstHole (left as it is without).
    std::uint64_t CountFrames(std::uint64_t* firstHole);

    int descriptor_;
    std::int64_t position_ = 0;  // libvorbisfile's place in the file
    std::unique_ptr<OggVorbis_File> file_;
    bool open_ = false;
    int channels_ = 0;
    std::vector<char> bytes_;
};

}  // namespace QlnPlayer
