// Feeds each input to the language-file reader (as a file) and to
// KConfigContainer::Deserialize (as a block); whatever either accepts must
// survive a Serialize/Deserialize round trip unchanged, refuse a buffer one
// byte short and find every value by its key. The line helpers run on every
// line. Seeds (testdata/fuzz/fuzz_config/): language files and a block
// (testdata/fuzz/make_seeds.sh).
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
    // One byte short: refused, and the size asked for becomes 0.
    std::size_t shorter = size - 1;
    if (container.Serialize(block.data(), &shorter) || shorter != 0)
        std::abort();
    if (!container.Serialize(block.data(), &size))
        std::abort();
    KConfigContainer copy;
    if (!copy.Deserialize(block.data(), block.size()) || copy.GetEntries() != container.GetEntries())
        std::abort();
    // Every entry is found by its key, and nothing by a key it does not hold.
    std::string value;
    for (const auto& [key, expected] : container.GetEntries())
        if (!copy.GetValue(key, value) || value != expected)
            std::abort();
    if (copy.GetValue(std::string("\xFF\xFF no such key"), value) &&
        container.GetEntries().count("\xFF\xFF no such key") == 0)
        std::abort();
}

// The line helpers on every line of the input: trimming twice changes
// nothing more, and a comment is only ever cut off.
void CheckLines(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::string trimmed = TrimConfigLine(line);
        if (TrimConfigLine(trimmed) != trimmed || trimmed.size() > line.size())
            std::abort();
        if (StripConfigComment(line).size() > line.size())
            std::abort();
        at = end + 1;
    }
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
    CheckLines(data, size);
    return 0;
}
