// Feeds each input as a file to the player's Ogg Opus decoder (OpusSource):
// its pages as the page reader finds them, handed to libopusfile one by one,
// the links of a chain (alike, of another channel count, of another codec),
// the packets timed without decoding and then decoded, holes in the page
// sequence. DecodeHarness.h says what must hold. Seeds
// (testdata/fuzz/fuzz_opus_decode/): short files of opusenc and ffmpeg,
// joined, with a Vorbis link behind, with zeros or junk behind, cut short,
// with a page cut out (testdata/fuzz/make_seeds.sh).
#include "platform/player/OpusSource.h"
#include "platform/player/fuzz/DecodeHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return QlnPlayerFuzz::DecodeTwice(data, size, &QlnPlayer::OpusSource::Open);
}
