// Feeds each input to the options-file loader; whatever it accepts must be
// saved, and from then on every load and save must give the same file. (The
// first save may differ from a foreign file: flags become 0, 1 or 255, texts
// stop at a zero byte and lose their outer blanks.)
// Seeds (testdata/fuzz/fuzz_options_file/): options files as SaveOptions
// writes them and as people edit them (testdata/fuzz/make_seeds.sh).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "projects/options/OptionsFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The XML reader reports every rejected input on std::cerr; a failed
    // stream writes nothing, so the fuzzer's own reports stay readable.
    std::cerr.setstate(std::ios::failbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ProjectOptions record;
    if (!LoadOptions(in, record))
        return 0;
    std::string saved[3];
    for (std::string& text : saved) {
        std::ostringstream out;
        if (!SaveOptions(out, record))
            std::abort();
        text = out.str();
        std::istringstream again(text);
        if (!LoadOptions(again, record))
            std::abort();
    }
    if (saved[1] != saved[2])
        std::abort();
    return 0;
}
