// The packet loop of the write task (cacher thread, ring, throttling, one
// synchronous 64 KB WRITE at a time) against two recorders:
//  - NullRecorder: every command costs nothing; gives the loop's own
//    throughput (MB/s) and the CPU it spends per MB (both threads);
//  - BufferedRecorder: a drive that takes a packet into its buffer in the
//    time the bus needs for it, after a fixed command overhead, waits while
//    the buffer is full and drains the buffer onto the disc at the medium's
//    speed, as DVD 16x (2 MB buffer) and BD 12x (4 MB buffer) drives do.
//    Counters: underruns (the drive's buffer ran empty while data was still
//    to come), ring_waits (the writer found the ring empty before the end),
//    speed_ratio (achieved rate / medium rate; 1.0 means the drive never
//    waited for data).
// Ring sizes: the default of a project (8 MiB) and the smallest a host can
// set (512 KiB).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devices/mmc/PhysicalDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/write/WriteTaskBase.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/IBurnItem.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultRing = 8u << 20;
constexpr std::uint32_t kSmallestRing = 512u << 10;

// One item over a shared buffer, repeated.
class MemoryItem : public IBurnItem {
public:
    MemoryItem(const std::vector<std::uint8_t>* data, std::uint32_t sectors) : data_(data), sectors_(sectors) {}
    IReader* CreateReader(std::int32_t) override { return new Reader(data_, sectors_ * 2048ull); }
    std::uint32_t GetSectorCount() override { return sectors_; }
    KString GetName() override { return KString("data"); }

private:
    class Reader : public IReader {
    public:
        Reader(const std::vector<std::uint8_t>* data, std::uint64_t bytes) : data_(data), left_(bytes) {}
        std::int32_t Read(void* buffer, std::uint32_t n) override
        {
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, left_));
            for (std::uint32_t done = 0; done < n;) {
                const std::uint32_t piece =
                        std::min<std::uint32_t>(n - done, static_cast<std::uint32_t>(data_->size()));
                std::memcpy(static_cast<std::uint8_t*>(buffer) + done, data_->data(), piece);
                done += piece;
            }
            left_ -= n;
            return static_cast<std::int32_t>(n);
        }
        std::uint32_t GetSectorSize() override { return 2048; }

    private:
        const std::vector<std::uint8_t>* data_;
        std::uint64_t left_;
    };

    const std::vector<std::uint8_t>* data_;
    std::uint32_t sectors_;
};

// A recorder whose commands all succeed at once.
class NullRecorder : public DrvLib::PhysicalDevice {
public:
    explicit NullRecorder(MediumType medium) : PhysicalDevice(DrvLib::DeviceInfo()), medium_(medium) {}

    bool Execute(const DrvLib::CommandBlock&, std::uint32_t, DrvLib::CommandBuffer*, int) override { return true; }
    const std::uint8_t* GetSenseData() override { return sense_; }
    DrvLib::TransportStatus GetStatus() override { return {}; }
    DrvLib::Driver* GetDriver() override { return nullptr; }
    KString GetDeviceID() override { return KString(); }
    bool EnableMediaChangeNotification(bool) override { return true; }
    int PrepareExclusiveUse() override { return 0; }
    int EndExclusiveUse(bool) override { return 0; }
    MediumType GetMediumType() override { return medium_; }
    bool Write10(std::uint32_t, std::uint16_t, DrvLib::CommandBuffer*) override { return true; }
    bool ReadBufferCapacity(std::uint32_t* length, std::uint32_t* freeBytes) override
    {
        *length = 0;
        *freeBytes = 0;
        return true;
    }

private:
    MediumType medium_;
    std::uint8_t sense_[32] = {};
};

// A drive with a buffer drained at the medium's speed.
class BufferedRecorder : public NullRecorder {
public:
    struct Model {
        MediumType medium;
        double mediumBytesPerSecond;
        double bufferBytes;
        double busBytesPerSecond = 100e6;
        double commandSeconds = 0.0003;
    };

    explicit BufferedRecorder(const Model& model) : NullRecorder(model.medium), model_(model) {}

    bool Write10(std::uint32_t, std::uint16_t, DrvLib::CommandBuffer* buffer) override
    {
        Wait(model_.commandSeconds + buffer->length / model_.busBytesPerSecond);
        // The drive takes the packet once its buffer has room for it.
        Drain();
        const double overflow = level_ + buffer->length - model_.bufferBytes;
        if (overflow > 0) {
            Wait(overflow / model_.mediumBytesPerSecond);
            Drain();
        }
        level_ += buffer->length;
        written_ += buffer->length;
        if (!started_) {
            started_ = true;
            start_ = Clock::now();
        }
        return true;
    }
    bool ReadBufferCapacity(std::uint32_t* length, std::uint32_t* freeBytes) override
    {
        Drain();
        *length = static_cast<std::uint32_t>(model_.bufferBytes);
        *freeBytes = static_cast<std::uint32_t>(model_.bufferBytes - level_);
        return true;
    }

    // Waits until the buffer is on the disc; the rate reached from the
    // first write to the last byte recorded.
    double Finish()
    {
        Drain();
        finished_ = true;  // running empty now is the end, not an underrun
        Wait(level_ / model_.mediumBytesPerSecond);
        Drain();
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return seconds > 0 ? written_ / seconds : 0;
    }
    int GetUnderruns() const { return underruns_; }

private:
    void Drain()
    {
        const Clock::time_point now = Clock::now();
        if (started_) {
            const double drained = std::chrono::duration<double>(now - last_).count() * model_.mediumBytesPerSecond;
            if (drained > level_ && !finished_)
                ++underruns_;
            level_ = std::max(0.0, level_ - drained);
        }
        last_ = now;
    }
    static void Wait(double seconds)
    {
        const Clock::time_point until =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        if (seconds > 0.002)
            std::this_thread::sleep_until(until - std::chrono::milliseconds(1));
        while (Clock::now() < until) {}
    }

    Model model_;
    double level_ = 0;
    double written_ = 0;
    bool started_ = false;
    bool finished_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
    int underruns_ = 0;
};

// The base's packet loop, writing from LBA 0; the cacher counts how often the
// writer found it empty before the end.
class LoopTask : public Projects::WriteTaskBase {
public:
    LoopTask(Projects::ICacher* cacher, CallBacks* sink) : WriteTaskBase(cacher, Projects::WriteParams(), sink) {}

protected:
    void Prepare() override { writeStart_ = cacheStart_ = 0; }
    bool Finish() override { return true; }
    bool Done() override { return true; }
    void BeginBurn(const Projects::CacheBlock&) override {}
};

class CountingCacher : public Projects::DataProjectCacher {
public:
    using DataProjectCacher::DataProjectCacher;
    Projects::CacheBlock GetBlock() override
    {
        Projects::CacheBlock block = DataProjectCacher::GetBlock();
        if (block.count == 0 && !IsFinished())
            ++waits;
        return block;
    }
    int waits = 0;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Source {
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(1 << 20, 0x5A);
    BurnItemList items;
    std::uint64_t bytes = 0;

    explicit Source(std::uint64_t total)
    {
        for (std::uint64_t left = total; left != 0;) {
            const std::uint64_t piece = std::min<std::uint64_t>(left, 64u << 20);
            items.Append(new MemoryItem(&data, static_cast<std::uint32_t>(piece / 2048)));
            left -= piece;
        }
        bytes = total;
    }
};

void NullRecorderLoop(benchmark::State& state)
{
    const auto ring = static_cast<std::uint32_t>(state.range(0));
    Source source(512ull << 20);
    CallBacks sink;
    double cpu = 0;
    int waits = 0;
    for (auto _ : state) {
        NullRecorder recorder(MediumType(MediumType::kDVDPlusR));
        auto* cacher = new CountingCacher(ring, source.bytes, &source.items, &sink);
        LoopTask task(cacher, &sink);
        const double before = CpuSeconds();
        if (task.Run(&recorder) != 0)
            state.SkipWithError("write loop failed");
        cpu += CpuSeconds() - before;
        waits += cacher->waits;
    }
    const double megabytes = static_cast<double>(source.bytes) * state.iterations() / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(source.bytes) * state.iterations());
    state.counters["cpu_ms_per_MB"] = cpu * 1000 / megabytes;
    state.counters["ring_waits"] = waits;
}

void BufferedRecorderLoop(benchmark::State& state, BufferedRecorder::Model model)
{
    const auto ring = static_cast<std::uint32_t>(state.range(0));
    // About four seconds of writing at the medium's speed.
    Source source(static_cast<std::uint64_t>(model.mediumBytesPerSecond * 4) / (1 << 20) * (1 << 20));
    CallBacks sink;
    double ratio = 0;
    int underruns = 0;
    int waits = 0;
    for (auto _ : state) {
        BufferedRecorder recorder(model);
        auto* cacher = new CountingCacher(ring, source.bytes, &source.items, &sink);
        LoopTask task(cacher, &sink);
        if (task.Run(&recorder) != 0)
            state.SkipWithError("write loop failed");
        ratio += recorder.Finish() / model.mediumBytesPerSecond;
        underruns += recorder.GetUnderruns();
        waits += cacher->waits;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(source.bytes) * state.iterations());
    state.counters["speed_ratio"] = ratio / static_cast<double>(state.iterations());
    state.counters["underruns"] = underruns;
    state.counters["ring_waits"] = waits;
}

// DVD 1x = 1385 KB/s, BD 1x = 4495.5 KB/s (KB of 1000 bytes).
const BufferedRecorder::Model kDvd16x{MediumType(MediumType::kDVDPlusR), 16 * 1385e3, 2 * 1048576.0};
const BufferedRecorder::Model kBd12x{MediumType(MediumType::kBDR), 12 * 4495.5e3, 4 * 1048576.0};

}  // namespace

BENCHMARK(NullRecorderLoop)->Arg(kDefaultRing)->Arg(kSmallestRing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BufferedRecorderLoop, dvd16x, kDvd16x)
        ->Arg(kDefaultRing)
        ->Arg(kSmallestRing)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
BENCHMARK_CAPTURE(BufferedRecorderLoop, bd12x, kBd12x)
        ->Arg(kDefaultRing)
        ->Arg(kSmallestRing)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

BENCHMARK_MAIN();
