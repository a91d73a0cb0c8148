// Feeds each input as a file to the player's FLAC decoder (FlacSource): its
// metadata blocks (STREAMINFO first), its frames as the walk finds them
// (headers, CRC-8 and CRC-16, sample numbers, joined streams, lost frames
// filled with silence), each decoded by libFLAC. DecodeHarness.h says what
// must hold. Seeds (testdata/fuzz/fuzz_flac_decode/): short files of the
// flac program, joined, tagged with a picture, with zeros or junk behind,
// cut short (testdata/fuzz/make_seeds.sh).
#include "platform/player/FlacSource.h"
#include "platform/player/fuzz/DecodeHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return QlnPlayerFuzz::DecodeTwice(data, size, &QlnPlayer::FlacSource::Open);
}
