// Feeds each input as a file to the player's Ogg Opus decoders as the
// player tries them: libopusfile (OpusSource), its pages as the page reader
// finds them, handed to it one by one, and where it does not open the
// stream, libopus's multistream decoder over the packet walk
// (OpusMultistreamSource, OggOpusPackets: channel mapping families 2, 255
// and the reserved ones, their headers' tables, pre-skip and end trimming);
// the links of a chain (alike, of another channel count or family, of
// another codec), the packets timed without decoding and then decoded,
// holes in the page sequence, packets whose framing does not fit the
// header's streams, comment headers over several pages. DecodeHarness.h
// says what must hold. Seeds (testdata/fuzz/fuzz_opus_decode/): short
// files of opusenc and ffmpeg, joined, with a Vorbis link behind, with
// zeros or junk behind, cut short, with a page cut out, of families 255
// and 2 and the two joined, of family 255 with a sub-packet length that
// lies and with a comment header over three pages
// (testdata/fuzz/make_seeds.sh).
#include "platform/player/OpusMultistreamSource.h"
#include "platform/player/OpusSource.h"
#include "platform/player/fuzz/DecodeHarness.h"

namespace {

std::unique_ptr<QlnPlayer::PcmSource> OpenOpus(int fd, const QlnPlayer::SourceLength* known, off_t start)
{
    if (std::unique_ptr<QlnPlayer::PcmSource> source = QlnPlayer::OpusSource::Open(fd, known, start))
        return source;
    return QlnPlayer::OpusMultistreamSource::Open(fd, known, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return QlnPlayerFuzz::DecodeTwice(data, size, &OpenOpus);
}
