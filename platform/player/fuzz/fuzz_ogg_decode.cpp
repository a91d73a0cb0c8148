// Feeds each input as a file to the player's Ogg Vorbis decoder
// (VorbisSource): its pages, the links of a chain (alike, of another rate
// or channel count, of another codec, written again under one serial
// number), the packets and granule positions walked, and libvorbisfile's
// decoding up to the last page the walk found.
// DecodeHarness.h says what must hold. Seeds (testdata/fuzz/fuzz_ogg_decode/):
// short files of oggenc, joined (of other rates and channels, with an Ogg
// FLAC link between, under one serial number at a change of rate or of
// codebooks), with zeros or junk behind, cut short
// (testdata/fuzz/make_seeds.sh).
#include "platform/player/VorbisSource.h"
#include "platform/player/fuzz/DecodeHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return QlnPlayerFuzz::DecodeTwice(data, size, &QlnPlayer::VorbisSource::Open);
}
