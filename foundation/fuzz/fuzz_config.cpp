// Feeds each input to the language-file reader (as a file) and to
// KConfigContainer::Deserialize (as a block); whatever either accepts must
// survive a Serialize/Deserialize round trip unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/KConfigContainer.h"

namespace {

const std::string& ScratchPath()
{
    static const std::string path = [] {
        std::string pattern = "/tmp/fuzz_config_XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        static std::string remove;
        remove = pattern;
        std::atexit([] { unlink(remove.c_str()); });
        return pattern;
    }();
    return path;
}

void CheckRoundTrip(const KConfigContainer& container)
{
    std::size_t size = 0;
    container.Serialize(nullptr, &size);
    std::vector<std::uint8_t> block(size);
    if (!container.Serialize(block.data(), &size))
        std::abort();
    KConfigContainer copy;
    if (!copy.Deserialize(block.data(), block.size()) || copy.GetEntries() != container.GetEntries())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KConfigContainer fromBlock;
    if (fromBlock.Deserialize(data, size))
        CheckRoundTrip(fromBlock);

    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    KConfigContainer loaded;
    LoadConfigFile(loaded, ScratchPath());
    for (const auto& [key, value] : loaded.GetEntries()) {
        // Line ends never reach keys or values.
        if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
            std::abort();
    }
    CheckRoundTrip(loaded);
    return 0;
}
