// The NRG reader and the drive over what it describes. NRG images: the footer, the chunk chain and its cue,
// disc-at-once and track-at-once chunks. Seeds: testdata/fuzz/fuzz_nrg_reader (devices/fuzz/image_seeds.py).
#include "devices/fuzz/ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    imagefuzz::OpenAndExercise("nrg", std::vector<uint8_t>(data, data + size));
    return 0;
}
