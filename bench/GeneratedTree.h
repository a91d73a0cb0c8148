// Shared by the layout benchmarks: the scratch folder and the generated tree of
// 20,000 files (timing is in BenchTiming.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bench {

// QLN_BENCH_DIR (or /tmp) + "/" + name.
inline std::string ScratchRoot(const char* name)
{
    const char* dir = std::getenv("QLN_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

// 20,000 files of 1 to 100 KB (about 1 GB) in 200 folders, four levels deep.
inline void GenerateTree(const std::string& root)
{
    std::mt19937 random(20000);
    std::vector<char> block(100 * 1024);
    for (char& c : block)
        c = static_cast<char>(random());
    int file = 0;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 8; ++c) {
                const std::string dir = root + "/level a" + std::to_string(a) + "/level b" + std::to_string(b) +
                                        "/folder number " + std::to_string(c);
                std::filesystem::create_directories(dir);
                for (int i = 0; i < 100; ++i, ++file) {
                    const size_t size = 1024 + random() % (99 * 1024);
                    std::ofstream(dir + "/generated file " + std::to_string(file) + ".dat", std::ios::binary)
                            .write(block.data(), static_cast<std::streamsize>(size));
                }
            }
}

}  // namespace bench
