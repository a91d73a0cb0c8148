// ISO 9660 session import benchmark.
//
// BM_MultisessionImport: a two-session disc image of 300,000 empty files
// (200,000 in the first session, 100,000 more in the second, in folders of
// 1,000), written by xorriso with Rock Ridge and Joliet, is read back whole
// from its last session through the emulated recorder: the Rock Ridge, Joliet
// and plain readings each. The reference is xorriso loading the same session
// and listing every path (xorriso -load sbsector N -indev IMG -find /); the
// ratios of its time to ours are printed and reported as counters, with the
// nodes read, the sectors the readings asked for and the peak memory.
//
// Run by hand: build/<dir>/bench/bench_iso_import
// The scratch folder is QLN_BENCH_DIR or /tmp; it needs about 1 GB free.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchTiming.h"
#include "testing/devices/ImageDiscRig.h"
#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tree/FSObject.h"

namespace {

constexpr int kFirstFolders = 200;
constexpr int kSecondFolders = 100;
constexpr int kFilesPerFolder = 1000;

std::string ScratchRoot()
{
    const char* dir = std::getenv("QLN_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/qln_import_bench";
}

void MakeFolders(const std::string& root, const std::string& prefix, int folders)
{
    for (int f = 0; f < folders; ++f) {
        const std::string dir = root + "/" + prefix + " folder " + std::to_string(f);
        std::filesystem::create_directories(dir);
        for (int i = 0; i < kFilesPerFolder; ++i)
            std::ofstream(dir + "/file number " + std::to_string(i) + ".txt");
    }
}

bool Run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

std::uint64_t CountNodes(const FileSys::Directory& dir)
{
    std::uint64_t count = dir.GetChildCount();
    for (auto it = dir.begin(); it != dir.end(); ++it)
        if (const FileSys::Directory* sub = (*it)->AsDirectory())
            count += CountNodes(*sub);
    return count;
}

// The two sessions: the first written alone, the second continuing it at
// its end (xorriso's mkisofs -C and -M), joined into one image.
bool MakeImage(const std::string& scratch, std::uint32_t* secondStart)
{
    MakeFolders(scratch + "/one", "first", kFirstFolders);
    MakeFolders(scratch + "/two", "second", kSecondFolders);
    const std::string s1 = scratch + "/s1.iso", s2 = scratch + "/s2.iso";
    if (!Run("xorriso -as mkisofs -quiet -R -J -o " + s1 + " " + scratch + "/one"))
        return false;
    *secondStart = static_cast<std::uint32_t>(std::filesystem::file_size(s1) / 2048);
    return Run("xorriso -as mkisofs -quiet -R -J -C 0," + std::to_string(*secondStart) + " -M " + s1 + " -o " + s2 +
               " " + scratch + "/two") &&
           Run("(cat " + s1 + " " + s2 + " > " + scratch + "/ms.img)");
}

void BM_MultisessionImport(benchmark::State& state)
{
    const std::string scratch = ScratchRoot();
    std::filesystem::remove_all(scratch);
    std::uint32_t start = 0;
    if (!MakeImage(scratch, &start)) {
        state.SkipWithError("xorriso could not make the image");
        return;
    }
    const std::string image = scratch + "/ms.img";
    qlntest::ImageDiscRig rig;
    rig.InsertFile(image, Testing::MediumKind::DvdRom, {0, static_cast<std::int32_t>(start)});

    double ours = 0, joliet = 0, plain = 0;
    std::uint64_t nodes = 0, sectors = 0;
    for (auto _ : state) {
        FileSys::ISOLib::ISOSessionReader reader(&rig.Device(), -1);
        std::unique_ptr<FileSys::Directory> root;
        ours = bench::Seconds([&] { root = reader.ReadRockRidgeTree(); });
        state.SetIterationTime(ours);
        if (!root || reader.GetReadResult() != 0) {
            state.SkipWithError("the Rock Ridge reading failed");
            return;
        }
        nodes = CountNodes(*root);
        sectors = reader.GetWork().sectors;
        root.reset();
        joliet = bench::Seconds([&] { root = reader.ReadJolietTree(); });
        root.reset();
        plain = bench::Seconds([&] { root = reader.ReadISOTree(); });
    }
    const double xorriso =
            bench::TimeTool("xorriso -load sbsector " + std::to_string(start) + " -indev " + image + " -find /");
    const std::uint64_t expected = (kFirstFolders + kSecondFolders) * (kFilesPerFolder + 1);
    if (nodes != expected)
        state.SkipWithError("the tree is not whole");
    state.counters["ours_s"] = ours;
    state.counters["joliet_s"] = joliet;
    state.counters["plain_s"] = plain;
    state.counters["xorriso_s"] = xorriso;
    state.counters["xorriso_over_ours"] = xorriso / ours;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["sectors"] = static_cast<double>(sectors);
    state.counters["peak_rss_MB"] = static_cast<double>(bench::PeakResidentKB()) / 1024.0;
    std::printf("last session of %llu nodes: Rock Ridge %.2f s (Joliet %.2f s, ISO 9660 %.2f s), "
                "xorriso -find %.2f s (ratio %.2f)\n",
                static_cast<unsigned long long>(nodes), ours, joliet, plain, xorriso, xorriso / ours);
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_MultisessionImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
