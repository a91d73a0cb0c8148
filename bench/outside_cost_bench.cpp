// What outside data cost to take in, at growing sizes: an NRG image whose
// chunk chain holds 1 to 4 GiB of chunks the reader does not use (opened
// anew and from the kept description), a BD-R side file of many tracks and
// 100,000 replacements, and directory handles opened on a folder of many
// folders while the others stay open. Each should grow with its input, not
// faster. Run by hand: build/release/bench/bench_outside_cost
// (QLN_BENCH_DIR chooses the scratch folder; the NRG images are sparse).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/registry/DiscSessionRegistry.h"
#include "bench/BenchTiming.h"
#include "bench/GeneratedTree.h"
#include "devices/image/BDRImageDevice.h"
#include "devices/image/ImageLayoutCache.h"
#include "devices/image/VDImageDevice.h"
#include "filesystems/tree/FSTimes.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ByteOrder.h"
#include "projects/core/IProject.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    StoreBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void Put64(std::vector<uint8_t>& out, uint64_t v)
{
    Put32(out, uint32_t(v >> 32));
    Put32(out, uint32_t(v));
}

void Chunk(std::vector<uint8_t>& out, const char* name, const std::vector<uint8_t>& data)
{
    out.insert(out.end(), name, name + 4);
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// A one-track disc-at-once NRG image of 300 2048-byte sectors whose chain
// begins with chunks mebibytes of 1 MiB each that no reader uses.
std::string MakeNrg(int mebibytes)
{
    const std::string path = bench::ScratchRoot(("outside-cost-" + std::to_string(mebibytes) + ".nrg").c_str());
    if (std::filesystem::exists(path))
        return path;
    constexpr uint64_t kSectors = 300;
    constexpr uint32_t kJunk = 1 << 20;
    const uint64_t chainStart = kSectors * 2048;
    std::vector<uint8_t> sinf, cue(8, 0), dao(22, 0), chain;
    Put32(sinf, 1);
    cue.resize(8 + 16, 0);
    StoreBE32(cue.data() + 8 + 12, 0);  // index 1 at address 0
    std::vector<uint8_t> entry(12, 0);  // the ISRC
    entry.push_back(0x08);
    entry.push_back(0x00);  // 2048-byte sectors
    Put32(entry, 0x00000001);
    Put64(entry, 0);
    Put64(entry, 0);
    Put64(entry, kSectors * 2048);
    dao.insert(dao.end(), entry.begin(), entry.end());
    Chunk(chain, "SINF", sinf);
    Chunk(chain, "CUEX", cue);
    Chunk(chain, "DAOX", dao);
    chain.insert(chain.end(), {'E', 'N', 'D', '!', 0, 0, 0, 0});
    std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
    uint64_t at = chainStart;
    for (int i = 0; i < mebibytes; ++i, at += 8 + kJunk) {
        std::vector<uint8_t> header{'J', 'U', 'N', 'K'};
        Put32(header, kJunk);
        out.seekp(std::streamoff(at));
        out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    }
    std::vector<uint8_t> tail = chain;
    tail.insert(tail.end(), {'N', 'E', 'R', '5'});
    Put64(tail, chainStart);
    out.seekp(std::streamoff(at));
    out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    return path;
}

void OpenNrg(benchmark::State& state, bool keep)
{
    const std::string path = MakeNrg(int(state.range(0)));
    for (auto _ : state) {
        if (!keep)
            DrvLib::ImageLayoutCache::Instance().Clear();
        DrvLib::VDImageDevice drive(KString(path.c_str()), false);
        benchmark::DoNotOptimize(drive.GetLayout().tracks.size());
    }
    state.counters["peak_rss_mb"] = double(bench::PeakResidentKB()) / 1024;
}

void BM_NrgChainRead(benchmark::State& state) { OpenNrg(state, false); }
void BM_NrgChainKept(benchmark::State& state) { OpenNrg(state, true); }
BENCHMARK(BM_NrgChainRead)->Arg(1024)->Arg(2048)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NrgChainKept)->Arg(1024)->Arg(4000)->Unit(benchmark::kMillisecond);

// A side file of tracks one cluster each, then one open track to the end of
// the medium, the spare area and 100,000 replacements into it.
void BM_BdrSideFile(benchmark::State& state)
{
    const auto tracks = uint32_t(state.range(0));
    const std::string base = bench::ScratchRoot("outside-cost-bdr");
    std::vector<uint8_t> side;
    auto le = [&](uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        side.insert(side.end(), b, b + 4);
    };
    using DrvLib::BDRImageDevice;
    le(tracks);
    for (uint32_t c = 0; c + 1 < tracks; ++c)
        for (uint32_t v : {c, 1u, c * 32 + 31, 0xFFFFFFFFu})
            le(v);
    for (uint32_t v : {tracks - 1, BDRImageDevice::kTrackClusters - (tracks - 1), 0xFFFFFFFFu, tracks - 1})
        le(v);
    for (uint32_t v :
         {BDRImageDevice::kSpareStart, BDRImageDevice::kSpareClusters, 0xFFFFFFFFu, BDRImageDevice::kSpareStart})
        le(v);
    constexpr uint32_t kReplacements = 100000;
    le(kReplacements);
    for (uint32_t c = 0; c < kReplacements; ++c) {
        le(c);
        le(BDRImageDevice::kSpareStart);
    }
    std::ofstream(base + ".bdi", std::ios::binary)
            .write(reinterpret_cast<const char*>(side.data()), std::streamsize(side.size()));
    // Its image, as long as the recorded tracks make it (holes only).
    std::ofstream(base + ".iso", std::ios::binary).close();
    std::filesystem::resize_file(base + ".iso", uint64_t{tracks - 1} * 65536);
    for (auto _ : state) {
        BDRImageDevice recorder(KString((base + ".iso").c_str()));
        if (recorder.GetTracks().size() != tracks)
            state.SkipWithError("the side file was not taken");
    }
}
BENCHMARK(BM_BdrSideFile)->Arg(16384)->Arg(32768)->Arg(65535)->Unit(benchmark::kMillisecond);

// The project of the handle benchmark: a root of n folders.
class FolderProject : public Projects::IProject {
public:
    explicit FolderProject(int folders) : IProject(nullptr)
    {
        for (int i = 0; i < folders; ++i)
            GetRoot()->AddChild(KString(("folder " + std::to_string(i)).c_str()),
                                FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory));
    }
    int ResetOptions() override { return 0; }
    int GetProjectType() const override { return QLN_PROJECT_ISO; }
    int GetOptionMask() const override { return 0; }
    int IsMediumSupported(MediumType) override { return 1; }
    std::uint64_t GetSize() override { return 0; }
    int Prepare(DrvLib::MMDevice*) override { return 0; }
    int CreateTaskList(DrvLib::MMDevice*, TaskList**) override { return 0; }
};

// Every folder's handle opened once and kept open.
void BM_DirectoryHandles(benchmark::State& state)
{
    const int folders = int(state.range(0));
    FolderProject project(folders);
    for (auto _ : state) {
        NewSDK::DiscSessionRegistry registry(nullptr);
        int session = 0;
        registry.OpenProjectSession(&project, &session);
        for (int i = 0; i < folders; ++i) {
            int handle = 0;
            registry.OpenDirectory(session, KString(("\\folder " + std::to_string(i)).c_str()), &handle);
        }
        benchmark::DoNotOptimize(registry.GetOpenDirectoryCount());
    }
}
BENCHMARK(BM_DirectoryHandles)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
