// Throughput of the data cacher: a reader thread copying burn items from
// memory into the cache ring, emptied by a consumer that costs nothing (it
// only releases what it gets). Reported in MB/s of item data, per ring size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/cache/DataProjectCacher.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/IBurnItem.h"

namespace {

// Each iteration pulls 1,024 items of 1 MiB, 1 GiB in all, through a new cacher. The items share
// one buffer, but each reader keeps its own position in it, so the same list serves every
// iteration. The consumer loop polls for blocks, counts their bytes and hands them back until the
// cacher is finished and empty.
constexpr std::uint32_t kItemBytes = 1 << 20;
constexpr int kItems = 1024;

// An item of kItemBytes from one shared buffer.
class MemoryItem : public IBurnItem {
public:
    explicit MemoryItem(const std::vector<std::uint8_t>* data) : data_(data) {}
    IReader* CreateReader(std::int32_t) override { return new Reader(data_); }
    std::uint32_t GetSectorCount() override { return kItemBytes / 2048; }
    KString GetName() override { return KString("item"); }

private:
    class Reader : public IReader {
    public:
        explicit Reader(const std::vector<std::uint8_t>* data) : data_(data) {}
        std::int32_t Read(void* buffer, std::uint32_t n) override
        {
            // Clamped to what is left, so a read at the end of the buffer copies nothing and
            // returns 0.
            n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(data_->size() - position_));
            std::memcpy(buffer, data_->data() + position_, n);
            position_ += n;
            return static_cast<std::int32_t>(n);
        }
        std::uint32_t GetSectorSize() override { return 2048; }

    private:
        const std::vector<std::uint8_t>* data_;
        std::size_t position_ = 0;
    };

    const std::vector<std::uint8_t>* data_;
};

void CacherThroughput(benchmark::State& state)
{
    const auto cacheBytes = static_cast<std::uint32_t>(state.range(0));
    // Declared before the items, which only point to it, so it is destroyed after them.
    std::vector<std::uint8_t> data(kItemBytes, 0x5A);
    BurnItemList items;
    for (int i = 0; i < kItems; ++i)
        items.Append(new MemoryItem(&data));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        Projects::DataProjectCacher cacher(cacheBytes, 0, &items, nullptr);
        cacher.SetSleep(10);
        cacher.Start(0);
        for (;;) {
            // Asked before GetBlock: if it were asked after an empty result, a last block cached
            // in between could be left uncounted.
            const bool finished = cacher.IsFinished();
            const Projects::CacheBlock block = cacher.GetBlock();
            if (block.count == 0) {
                if (finished)
                    break;
                std::this_thread::yield();
                continue;
            }
            // Widened before multiplying; the sum runs over all iterations and passes 32 bits at 4
            // GiB.
            bytes += std::uint64_t(block.count) * block.sectorSize;
            cacher.ReleaseBlock(block);
        }
        cacher.Stop();
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// UseRealTime makes the rate one of wall time, not of this thread's CPU time.
BENCHMARK(CacherThroughput)
        ->Arg(512 << 10)
        ->Arg(4 << 20)
        ->Arg(8 << 20)
        ->Arg(32 << 20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
