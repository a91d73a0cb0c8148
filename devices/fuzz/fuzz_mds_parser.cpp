// MDS descriptors beside an MDF image of 40 raw sectors: the parser and the drive over what it describes.
// Seeds: testdata/fuzz/fuzz_mds_parser (devices/fuzz/image_seeds.py).
#include "devices/fuzz/ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(40 * 2352);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    imagefuzz::OpenAndExercise("mdf", std::move(image), ".mds", std::vector<uint8_t>(data, data + size));
    return 0;
}
