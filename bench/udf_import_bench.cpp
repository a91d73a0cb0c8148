// UDF session import benchmark: hostile directory shapes read through the
// emulated recorder, each at three sizes, so that the growth shows:
// - BM_DescendingNames: one directory whose identifiers come in descending
//   name order (200,000, 500,000 and 1,000,000 names);
// - BM_EqualNames: one directory whose identifiers all carry one name
//   (50,000, 100,000 and 200,000; each is kept, renamed);
// - BM_SharedExtent: 128, 256 and 512 directories that all hold one 64 MiB
//   extent (read once).
// Each prints the time of ParseUDFSession, the sectors it read, the nodes of
// the tree and the peak memory. Making an image is not timed.
//
// Run by hand: build/<dir>/bench/bench_udf_import
// The scratch folder is QLN_BENCH_DIR or /tmp; it needs about 200 MB free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchTiming.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "testing/filesystems/UDFHostileShapes.h"

namespace {

std::string ScratchRoot()
{
    const char* dir = std::getenv("QLN_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/qln_udf_import_bench";
}

std::uint64_t CountNodes(const FileSys::Directory& dir)
{
    std::uint64_t count = dir.GetChildCount();
    for (const FileSys::FSObject* child : dir)
        if (const FileSys::Directory* sub = child->AsDirectory())
            count += CountNodes(*sub);
    return count;
}

void Parse(benchmark::State& state, const std::function<std::vector<std::uint8_t>(const std::string&)>& make,
           std::uint64_t expectedNodes)
{
    const std::string scratch = ScratchRoot();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    std::vector<std::uint8_t> image = make(scratch);
    std::filesystem::remove_all(scratch);
    if (image.empty()) {
        state.SkipWithError("the image could not be made");
        return;
    }
    qlntest::ImageDiscRig rig;
    rig.Insert(std::move(image), Testing::MediumKind::BdRe);
    double seconds = 0;
    std::uint64_t nodes = 0, sectors = 0;
    for (auto _ : state) {
        FileSys::UDFLib::UDFReadBudget budget;
        std::unique_ptr<FileSys::Directory> root;
        seconds = bench::Seconds([&] { root = FileSys::UDFLib::ParseUDFSession(&rig.Device(), -1, &budget); });
        state.SetIterationTime(seconds);
        if (root == nullptr) {
            state.SkipWithError("no tree");
            return;
        }
        nodes = CountNodes(*root);
        sectors = budget.Used().sectors;
    }
    if (nodes != expectedNodes)
        state.SkipWithError("the tree is not whole");
    state.counters["seconds"] = seconds;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["sectors"] = static_cast<double>(sectors);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::PeakResidentKB()) / 1024.0;
}

// The root holds data.bin, f and the directories; d0 holds the names.
constexpr std::uint64_t kBaseNodes = 3;

void BM_DescendingNames(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    Parse(state, [&](const std::string& s) { return udfhostile::DescendingNames(s, count); }, kBaseNodes + count);
}
BENCHMARK(BM_DescendingNames)->Arg(200000)->Arg(500000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kSecond);

void BM_EqualNames(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    Parse(state, [&](const std::string& s) { return udfhostile::EqualNames(s, count); }, kBaseNodes + count);
}
BENCHMARK(BM_EqualNames)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kSecond);

void BM_SharedExtent(benchmark::State& state)
{
    const auto directories = static_cast<int>(state.range(0));
    // d0 reads the extent (three names); the others stay empty.
    Parse(state, [&](const std::string& s) { return udfhostile::SharedExtent(s, directories, 64u << 20); },
          2 + static_cast<std::uint64_t>(directories) + 3);
}
BENCHMARK(BM_SharedExtent)->Arg(128)->Arg(256)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
