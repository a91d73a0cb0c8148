// Feeds each input as a file to the player's libsndfile decoder
// (SndfileSource): WAVE, WAVE_FORMAT_EXTENSIBLE, RF64, AIFF and the other
// formats libsndfile reads, their chunks (fmt, data, ds64, COMM, SSND...), a
// data size of 0 or past the file's end, and the bisection that finds where
// a file cut short ends. DecodeHarness.h says what must hold. Seeds
// (testdata/fuzz/fuzz_wave_decode/): short files of sox and ffmpeg (16 and
// 24-bit, float, 6 channels, RF64, AIFF), joined, with zeros or junk
// behind, cut short, a data size of 0 (testdata/fuzz/make_seeds.sh).
#include "platform/player/SndfileSource.h"
#include "platform/player/fuzz/DecodeHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return QlnPlayerFuzz::DecodeTwice(data, size, &QlnPlayer::SndfileSource::Open);
}
