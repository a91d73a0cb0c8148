// Several recorders driven as one: the throughput of the multi-recorder
// device (one copy of each 64 KB block into the writer's ring, one writer
// thread per member) with 1, 2, 4 and 8 members of two kinds:
//  - Emulated: emulated DVD+R recorders behind the minimal transport; every
//    WRITE goes through the command layer and the emulator into its sector
//    store, as in the tests;
//  - Null: recorders whose commands cost nothing; gives the writer's own cost.
// The job thread hands the blocks over as the write task does, waiting while
// the ring is full; FlushCache waits for every member. bytes_per_second counts
// the data of one disc, so it stays flat while the members keep pace.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "devices/multi/MultiDevice.h"
#include "devices/recorder/SenseCode.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MinimalTransport.h"

namespace {

constexpr std::uint32_t kBlockBytes = 65536;
constexpr int kBlocks = 512;  // 32 MiB a disc

class NullRecorder : public DrvLib::PhysicalDevice {
public:
    NullRecorder() : PhysicalDevice(DrvLib::DeviceInfo()) {}
    bool Execute(const DrvLib::CommandBlock&, std::uint32_t, DrvLib::CommandBuffer*, int) override { return true; }
    const std::uint8_t* GetSenseData() override { return sense_; }
    DrvLib::TransportStatus GetStatus() override { return {1, 0, 0}; }
    DrvLib::Driver* GetDriver() override { return nullptr; }
    KString GetDeviceID() override { return KString(); }
    bool EnableMediaChangeNotification(bool) override { return true; }

private:
    std::uint8_t sense_[DrvLib::kSenseBufferSize] = {};
};

// Hands every block to the device, retrying while the writer's ring is full.
void WriteDisc(DrvLib::MMDevice& device, std::vector<std::uint8_t>& block, benchmark::State& state)
{
    for (int i = 0; i < kBlocks; ++i) {
        DrvLib::CommandBuffer buffer(block.data(), kBlockBytes);
        while (!device.Write10(static_cast<std::uint32_t>(i * 32), 32, &buffer)) {
            if (SenseCode(device.GetSenseData()).asc != 0x04) {
                state.SkipWithError("a member refused a block");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    if (!device.FlushCache(0, false))
        state.SkipWithError("a member failed to flush");
}

void BM_EmulatedRecorders(benchmark::State& state)
{
    const auto members = static_cast<std::size_t>(state.range(0));
    Testing::ScopedRecorderBackend backend;
    std::vector<std::shared_ptr<Testing::EmulatedRecorder>> recorders;
    std::vector<KString> nodes;
    for (std::size_t i = 0; i < members; ++i) {
        recorders.push_back(std::make_shared<Testing::EmulatedRecorder>());
        nodes.push_back(backend->Add(recorders.back()));
    }
    auto* driver = new Testing::MinimalDriver();
    driver->Scan();
    std::vector<std::uint8_t> block(kBlockBytes, 0x3C);
    for (auto _ : state) {
        state.PauseTiming();
        DrvLib::MultiDevice device;
        for (std::size_t i = 0; i < members; ++i) {
            recorders[i]->InsertMedium(Testing::MediumKind::DvdPlusR);
            recorders[i]->ClearLog();
            device.AddDevice(driver->CreateDevice(driver->IndexOf(nodes[i])));
        }
        state.ResumeTiming();
        WriteDisc(device, block, state);
    }
    driver->Release();
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBlocks) * kBlockBytes);
}

void BM_NullRecorders(benchmark::State& state)
{
    const auto members = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> block(kBlockBytes, 0x3C);
    for (auto _ : state) {
        DrvLib::MultiDevice device;
        for (std::size_t i = 0; i < members; ++i)
            device.AddDevice(new NullRecorder());
        WriteDisc(device, block, state);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBlocks) * kBlockBytes);
}

BENCHMARK(BM_EmulatedRecorders)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NullRecorders)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
