// The CDI reader and the drive over what it describes. CDI images: the descriptor walked from the end of the file.
// Seeds: testdata/fuzz/fuzz_cdi_reader (devices/fuzz/image_seeds.py).
#include "devices/fuzz/ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    imagefuzz::OpenAndExercise("cdi", std::vector<uint8_t>(data, data + size));
    return 0;
}
