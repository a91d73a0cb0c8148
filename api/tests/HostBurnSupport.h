// Test support for burns driven through the exported functions as a host
// drives them: file trees and the options of a data disc, beside the rig
// (api/tests/HostRig.h) that burns them and checks what a burn wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/HostRig.h"
#include "testing/support/ScratchDir.h"

namespace hostburn {

namespace fs = std::filesystem;

using apitest::AddFolder;
using apitest::AddSource;
using qlntest::WriteFile;

// A small tree: non-ASCII names, an empty file, files of one sector and
// past it, and nested folders.
inline void MakeTree(const fs::path& root, std::size_t bigSize = 70000)
{
    WriteFile(root / "read me.txt", "first file\n");
    WriteFile(root / "caf\xC3\xA9 cr\xC3\xA8me.txt", "accents\n");
    WriteFile(root / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "kanji\n");
    WriteFile(root / "empty", "");
    WriteFile(root / "one.bin", qlntest::PatternBytes(2048, 1));
    WriteFile(root /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "past.bin",
              qlntest::PatternBytes(2049, 2));
    WriteFile(root /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "deep" / "big.bin",
              qlntest::PatternBytes(bigSize, 3));
}

inline ProjectOptions DataOptions(bool finalize)
{
    ProjectOptions options;
    EXPECT_EQ(0, GetOptions(&options));
    std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    std::strcpy(options.VolumeLabel, "QLN_API");
    options.Joliet = 1;
    options.RockRidge = 1;
    options.Finalize = finalize ? 1 : 0;
    options.EjectAfterBurn = 0;
    return options;
}

// The sectors of the session and the free ones of the medium that the log
// names with a 145 ("Error: Too much data for this mode (N sectors, M
// free)"); {0, 0} when it names none.
inline std::pair<std::uint64_t, std::uint64_t> TooMuchDataCounts(const std::string& log)
{
    std::smatch counts;
    if (!std::regex_search(log, counts,
                           std::regex(R"(Error: Too much data for this mode \((\d+) sectors, (\d+) free\))")))
        return {0, 0};
    return {std::stoull(counts[1]), std::stoull(counts[2])};
}

}  // namespace hostburn
