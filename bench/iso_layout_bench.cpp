// ISO 9660 layout benchmarks.
//
// BM_GeneratedTreeImage: a generated tree of 20,000 files (about 1 GB in
// nested folders) laid out as ISO 9660 with Joliet and Rock Ridge and
// written through the DVD image recorder as a burn sends it; in the same run
// genisoimage -J -R and xorriso -as mkisofs -J -R build an image of the same
// tree, and the ratios of their times to ours are printed and reported as
// counters.
//
// BM_OneFolderLayout: the layout alone (naming, ordering, sizing, writing the
// file-system sectors) of one folder of up to 100,000 files whose names clash
// once mapped to ISO 9660; the fitted complexity shows how the cost grows,
// and the peak resident memory is reported.
//
// Run by hand: build/<dir>/bench/bench_iso_layout [--benchmark_filter=...]
// The scratch folder is QLN_BENCH_DIR or /tmp; it needs about 3 GB free.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchTiming.h"
#include "bench/GeneratedTree.h"
#include "devices/image/DVDImageDevice.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "testing/filesystems/ISOTestSupport.h"

using namespace FileSys;
using namespace FileSys::ISOLib;

namespace {

using bench::GenerateTree;

void BM_GeneratedTreeImage(benchmark::State& state)
{
    const std::string scratch = bench::ScratchRoot("qln_iso_bench"), tree = scratch + "/tree",
                      image = scratch + "/ours.iso";
    std::filesystem::remove_all(scratch);
    GenerateTree(tree);
    double ours = 0;
    for (auto _ : state) {
        ours = bench::Seconds([&] {
            std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
            isotest::AddFolder(root.get(), tree);
            ISOImageParams params;
            params.joliet = 1;
            params.rockRidge = 1;
            FileSysImage sectors;
            LayOutISOSession(root.get(), params, 0, sectors, isotest::MakeLocalFileItem);
            DrvLib::DVDImageDevice recorder(KString(image.c_str()), true);
            if (!isotest::BurnImage(sectors, recorder))
                state.SkipWithError("writing through the recorder failed");
        });
        state.SetIterationTime(ours);
    }
    const double genisoimage = bench::TimeTool("genisoimage -quiet -J -R -o " + scratch + "/genisoimage.iso " + tree);
    const double xorriso = bench::TimeTool("xorriso -as mkisofs -quiet -J -R -o " + scratch + "/xorriso.iso " + tree);
    state.counters["ours_s"] = ours;
    state.counters["genisoimage_s"] = genisoimage;
    state.counters["xorriso_s"] = xorriso;
    state.counters["genisoimage_over_ours"] = genisoimage / ours;
    state.counters["xorriso_over_ours"] = xorriso / ours;
    std::printf("image of 20,000 files: ours %.2f s, genisoimage %.2f s (ratio %.2f), xorriso %.2f s (ratio %.2f)\n",
                ours, genisoimage, genisoimage / ours, xorriso, xorriso / ours);
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_GeneratedTreeImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_OneFolderLayout(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes::Now(), 0));
        DirectoryImpl* folder = NewDirectory(FSTimes::Now(), 0);
        root->AddChild(KString("one folder"), folder);
        // Appending in name order keeps building the tree itself cheap.
        char name[64];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "a file with a long name %07d.data", i);
            folder->AddChild(KString(name), NewFile(KString("/dev/null"), FSTimes::Now(), 0, 1000));
        }
        ISOImageParams params;
        params.joliet = 1;
        params.rockRidge = 1;
        FileSysImage image;
        state.ResumeTiming();
        LayOutISOSession(root.get(), params, 0, image, isotest::MakeLocalFileItem);
        benchmark::DoNotOptimize(image.HeadSectorCount());
    }
    state.SetComplexityN(count);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::PeakResidentKB()) / 1024.0;
}
BENCHMARK(BM_OneFolderLayout)
        ->Arg(12500)
        ->Arg(25000)
        ->Arg(50000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
