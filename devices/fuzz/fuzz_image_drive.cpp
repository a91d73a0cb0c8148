// The image-file drive over any of its formats: the first byte chooses the
// extension, and for formats with a side file the next two bytes give the
// length of the side file (".cue", ".ccd", ".mds") that follows; the rest is
// the image. Seeds: testdata/fuzz/fuzz_image_drive (devices/fuzz/image_seeds.py).
#include "devices/fuzz/ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kExtensions[] = {"iso", "nrg", "cdi", "gi",  "pdi", "mdf",
                                              "img", "dmg", "bin", "b5i", "b6i"};
    if (size < 3)
        return 0;
    const std::string extension = kExtensions[data[0] % 11];
    const char* side = extension == "bin"   ? ".cue"
                       : extension == "img" ? ".ccd"
                       : extension == "mdf" ? ".mds"
                                            : nullptr;
    size_t at = 1;
    std::vector<uint8_t> sideBytes;
    if (side != nullptr) {
        const size_t length = std::min<size_t>(size_t(data[1]) << 8 | data[2], size - 3);
        sideBytes.assign(data + 3, data + 3 + length);
        at = 3 + length;
    }
    imagefuzz::OpenAndExercise(extension, std::vector<uint8_t>(data + at, data + size), side, std::move(sideBytes));
    return 0;
}
