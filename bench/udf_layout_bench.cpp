// UDF layout benchmarks.
//
// BM_GeneratedTreeUdfImage: the generated tree of 20,000 files (about 1 GB in
// nested folders) laid out as UDF 2.01 and written through the DVD image
// recorder as a burn sends it; in the same run, alternating, the ISO 9660
// path of this project (Joliet and Rock Ridge, the same recorder),
// genisoimage -udf and xorriso -as mkisofs build an image of the same tree.
// The times and their ratios to ours are printed and reported as counters.
//
// BM_OneFolderUdfLayout: the layout alone (naming, allocating, writing every
// entry and identifier) of one folder of up to 100,000 files; the fitted
// complexity shows how the cost grows.
//
// Run by hand: build/<dir>/bench/bench_udf_layout [--benchmark_filter=...]
// The scratch folder is QLN_BENCH_DIR or /tmp; it needs about 5 GB free.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "bench/GeneratedTree.h"
#include "devices/image/DVDImageDevice.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "testing/filesystems/ISOTestSupport.h"
#include "filesystems/udf/UDFSessionLayout.h"

using namespace FileSys;

namespace {

using bench::GenerateTree;
using bench::Median;
using bench::Seconds;
using bench::TimeTool;

void BM_GeneratedTreeUdfImage(benchmark::State& state)
{
    const std::string scratch = bench::ScratchRoot("qln_udf_bench"), tree = scratch + "/tree";
    std::filesystem::remove_all(scratch);
    GenerateTree(tree);
    std::vector<double> udf, iso, genisoimage, xorriso;
    const auto burn = [&](bool asUdf) {
        return Seconds([&] {
            const std::string image = scratch + (asUdf ? "/ours.udf" : "/ours.iso");
            std::filesystem::remove(image);
            std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
            isotest::AddFolder(root.get(), tree);
            FileSysImage sectors;
            if (asUdf) {
                UDFLib::UDFBuildOptions options;
                options.revision = 0x0201;
                options.volumeLabel = KString("Bench");
                UDFLib::LayOutUDFSession(root.get(), options, 0, sectors, isotest::MakeLocalFileItem);
            } else {
                ISOLib::ISOImageParams params;
                params.joliet = 1;
                params.rockRidge = 1;
                ISOLib::LayOutISOSession(root.get(), params, 0, sectors, isotest::MakeLocalFileItem);
            }
            DrvLib::DVDImageDevice recorder(KString(image.c_str()), true);
            if (!isotest::BurnImage(sectors, recorder))
                state.SkipWithError("writing through the recorder failed");
        });
    };
    for (auto _ : state) {
        // Alternating, so that the page cache and the disc treat all alike.
        for (int round = 0; round < 3; ++round) {
            udf.push_back(burn(true));
            iso.push_back(burn(false));
            genisoimage.push_back(TimeTool("genisoimage -quiet -udf -J -R -o " + scratch + "/genisoimage.iso " + tree));
            xorriso.push_back(TimeTool("xorriso -as mkisofs -quiet -J -R -o " + scratch + "/xorriso.iso " + tree));
        }
        state.SetIterationTime(Median(udf));
    }
    const double ours = Median(udf), isoPath = Median(iso), gen = Median(genisoimage), xor_ = Median(xorriso);
    state.counters["udf_s"] = ours;
    state.counters["iso_path_s"] = isoPath;
    state.counters["genisoimage_udf_s"] = gen;
    state.counters["xorriso_s"] = xor_;
    state.counters["udf_over_iso_path"] = ours / isoPath;
    std::printf("UDF 2.01 image of 20,000 files (median of 3): ours %.2f s, our ISO 9660 path %.2f s (ratio %.2f), "
                "genisoimage -udf %.2f s, xorriso -as mkisofs %.2f s\n",
                ours, isoPath, ours / isoPath, gen, xor_);
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_GeneratedTreeUdfImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_OneFolderUdfLayout(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
        DirectoryImpl* folder = NewDirectory(FSTimes::Now(), 0);
        root->AddChild(KString("one folder"), folder);
        char name[64];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "a file with a long name %07d.data", i);
            folder->AddChild(KString(name), NewFile(KString("/dev/null"), FSTimes::Now(), 0, 1000));
        }
        UDFLib::UDFBuildOptions options;
        options.revision = 0x0201;
        FileSysImage image;
        state.ResumeTiming();
        UDFLib::LayOutUDFSession(root.get(), options, 0, image, isotest::MakeLocalFileItem);
        benchmark::DoNotOptimize(image.HeadSectorCount());
    }
    state.SetComplexityN(count);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OneFolderUdfLayout)
        ->Arg(12500)
        ->Arg(25000)
        ->Arg(50000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
