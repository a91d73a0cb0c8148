// What GetPrecisePlayTime costs on an Ogg Opus file of channel mapping
// family 0 (libopusfile's) whose comment header holds a cover picture of
// 20 MB (about 27 MB of base64, as opusenc --picture writes it), ahead of
// a minute of stereo: the first call, on a file the library has not
// measured (its times set anew, so that the lengths the library keeps per
// file do not serve it), and the call again on the same file, each with
// the bytes the process reads meanwhile; against opusinfo, the format's
// own tool, timing the same file in the same rounds (one read of its
// pages).
//
// Reported as medians of five rounds. Run by hand:
// build/release/bench/bench_opus_cover. The file is made with ffmpeg and
// opusenc once into QLN_BENCH_DIR (or /tmp) and kept (about 28 MB).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "bench/BenchTiming.h"
#include "bench/GeneratedTree.h"
#include "testing/support/AudioFixtures.h"

namespace {

constexpr int kRounds = 5;
constexpr std::size_t kCoverBytes = 20000000;

using bench::Median;

// The pictured file, made once.
std::string MakePictured()
{
    const std::string path = bench::ScratchRoot("opus-cover-20mb.opus");
    if (std::filesystem::exists(path))
        return path;
    const std::string cover = bench::ScratchRoot("opus-cover-20mb.png");
    qlntest::WriteFile(cover, qlntest::CoverPng(kCoverBytes));
    const std::string wave =
            qlntest::MakeTone(bench::ScratchRoot(""), {"opus-cover-minute.wav", "pcm_s16le", 48000, 2, 60.0});
    const std::string making = bench::ScratchRoot("making-opus-cover-20mb.opus");
    const bool made = !wave.empty() && qlntest::RunTool({"opusenc", "--quiet", "--picture", cover, wave, making}).Ok();
    std::filesystem::remove(cover);
    if (!wave.empty())
        std::filesystem::remove(wave);
    if (!made)
        return std::string();
    std::filesystem::rename(making, path);
    return path;
}

// Bytes this process has read so far (/proc/self/io's "rchar:").
double BytesRead()
{
    std::ifstream in("/proc/self/io");
    for (std::string word; in >> word;) {
        double value = 0;
        if (word == "rchar:" && in >> value)
            return value;
    }
    return 0;
}

// The seconds of the call and the megabytes it read.
struct Measured {
    double seconds = 0;
    double megabytes = 0;
};

Measured TimePlayTime(const std::string& path)
{
    double played = 0;
    int code = 0;
    const double before = BytesRead();
    Measured measured;
    measured.seconds = bench::Seconds([&] { code = GetPrecisePlayTime(path.c_str(), &played); });
    measured.megabytes = (BytesRead() - before) / 1e6;
    if (code != 0 || played < 59.9)
        std::fprintf(stderr, "GetPrecisePlayTime %s: %d, %.3f s\n", path.c_str(), code, played);
    return measured;
}

void BM_OpusCover(benchmark::State& state)
{
    const std::string path = MakePictured();
    if (path.empty()) {
        state.SkipWithError("ffmpeg or opusenc could not make the file");
        return;
    }
    if (Initialize("bench_opus_cover", 0, 1) != 0) {
        state.SkipWithError("no session");
        return;
    }
    const std::string peer = "opusinfo " + path;
    std::vector<double> first, firstRead, again, againRead, peers;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // measured anew
            const Measured measured = TimePlayTime(path);
            first.push_back(measured.seconds);
            firstRead.push_back(measured.megabytes);
            const Measured repeated = TimePlayTime(path);
            again.push_back(repeated.seconds);
            againRead.push_back(repeated.megabytes);
            peers.push_back(bench::TimeTool(peer));
        }
        state.SetIterationTime(Median(first));
    }
    DeInitialize();
    std::printf("family 0, 20 MB cover (%.1f MB file), GetPrecisePlayTime: first %.3f s (%.1f MB read)  "
                "again %.4f s (%.1f MB read)  opusinfo %.3f s  first/opusinfo %.2f\n",
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, Median(first), Median(firstRead),
                Median(again), Median(againRead), Median(peers), Median(first) / Median(peers));
    state.counters["first_s"] = Median(first);
    state.counters["first_read_mb"] = Median(firstRead);
    state.counters["again_s"] = Median(again);
    state.counters["again_read_mb"] = Median(againRead);
    state.counters["opusinfo_s"] = Median(peers);
}

BENCHMARK(BM_OpusCover)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
