// The cacher's reader thread and the write loop at full speed: what the loop
// takes out is exactly the items' data, also when it takes partial blocks out
// of a slot the reader is still filling.
#include "engine/cache/DataProjectCacher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/cache/ItemReadAhead.h"
#include "engine/items/FileItem.h"
#include "engine/tests/EngineTestSupport.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/tree/FileTree.h"
#include "testing/support/ScratchDir.h"

using namespace enginetest;

namespace {

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> counts;
};

// A write loop that releases a random part of each block it gets.
Stream Consume(Projects::ICacher& cacher, unsigned seed, bool partial)
{
    std::mt19937 random(seed);
    Stream out;
    for (;;) {
        const bool finished = cacher.IsFinished();
        Projects::CacheBlock block = cacher.GetBlock();
        if (block.count == 0) {
            if (finished)
                return out;
            std::this_thread::yield();
            continue;
        }
        if (partial)
            block.count = 1 + random() % block.count;
        out.bytes.insert(out.bytes.end(), block.data, block.data + block.count * block.sectorSize);
        out.counts.push_back(block.count);
        cacher.ReleaseBlock(block);
    }
}

// Items of audio-sized sectors handed out as soon as they are there.
TEST(CacherConcurrency, PartialReleasesWhileTheReaderFillsTheSameSlot)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        BurnItemList items;
        std::vector<std::uint8_t> expected;
        std::mt19937 random(seed);
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t sectors = 1 + random() % 60;
            const std::uint32_t size = (i % 7 == 6) ? 2448 : 2352;
            auto data = Pattern(sectors * size, seed * 100 + i);
            expected.insert(expected.end(), data.begin(), data.end());
            items.Append(new MemoryItem("t", std::move(data), size, sectors));
        }
        Projects::DataProjectCacher cacher(3 * CacheRingBuffer::kSlotBytes, 0, &items, nullptr);
        cacher.SetSleep(1);
        ASSERT_TRUE(cacher.Start(0));
        const Stream out = Consume(cacher, seed, true);
        cacher.Stop();
        EXPECT_FALSE(cacher.HasError());
        EXPECT_TRUE(out.bytes == expected) << "seed " << seed;
    }
}

// 2048-byte data goes out in whole 32-sector packets: a packet cut short in
// the middle of the stream would be padded on some media and shift the rest.
TEST(CacherConcurrency, DataPacketsAreWholeUntilTheLast)
{
    BurnItemList items;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 60; ++i) {
        const std::uint32_t sectors = 1 + (i * 37) % 45;
        auto data = Pattern(sectors * 2048, i);
        expected.insert(expected.end(), data.begin(), data.end());
        items.Append(new MemoryItem("d", std::move(data), 2048, sectors));
    }
    Projects::DataProjectCacher cacher(4 * CacheRingBuffer::kSlotBytes, 0, &items, nullptr);
    cacher.SetSleep(1);
    ASSERT_TRUE(cacher.Start(0));
    const Stream out = Consume(cacher, 7, false);
    cacher.Stop();
    ASSERT_FALSE(out.counts.empty());
    for (std::size_t i = 0; i + 1 < out.counts.size(); ++i)
        ASSERT_EQ(32u, out.counts[i]) << "packet " << i;
    EXPECT_TRUE(out.bytes == expected);
}

TEST(CacherConcurrency, StopWhileBothSidesRun)
{
    for (int round = 0; round < 10; ++round) {
        BurnItemList items;
        for (int i = 0; i < 20; ++i)
            items.Append(new MemoryItem("d", Pattern(64 * 2048, i), 2048, 64));
        Projects::DataProjectCacher cacher(2 * CacheRingBuffer::kSlotBytes, 0, &items, nullptr);
        ASSERT_TRUE(cacher.Start(0));
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load()) {
                const Projects::CacheBlock block = cacher.GetBlock();
                if (block.count != 0)
                    cacher.ReleaseBlock(block);
                cacher.GetFillRatio();
            }
        });
        for (int i = 0; i < round * 50; ++i)
            std::this_thread::yield();
        stop.store(true);
        writer.join();
        cacher.Stop();
        EXPECT_TRUE(cacher.IsFinished());
    }
}

TEST(CacherConcurrency, AReaderWaitingForRoomWakesWhenASlotIsFreed)
{
    CacheRingBuffer ring(2 * CacheRingBuffer::kSlotBytes);
    ASSERT_TRUE(ring.Allocate());
    for (int i = 0; i < 2; ++i) {
        ring.Reserve(2048);
        ring.Commit(32);
    }
    ASSERT_EQ(0u, ring.Reserve(2048).bytes);
    std::thread consumer([&] {
        while (ring.Peek().count == 0) {}
        ring.Consume(32);
    });
    // A long wait ends as soon as the consumer frees the slot.
    CacheRingBuffer::Region region;
    while (region.bytes == 0)
        region = ring.Reserve(2048, 60000);
    consumer.join();
    EXPECT_EQ(65536u, region.bytes);
}

// The write loop's wait ends as soon as what it waits for has come: a slot
// the reader has left, the fill it starts at, the reader's end, an abort.
// Waits here are long; a wait that sat out its time fails the test.
TEST(CacherConcurrency, AConsumerWaitingForDataWakesWhenItComes)
{
    using namespace std::chrono;
    constexpr int kLong = 60000;
    constexpr std::uint32_t kSlot = CacheRingBuffer::kSlotBytes;
    CacheRingBuffer ring(4 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    auto later = [](std::function<void()> action) {
        return std::thread([action] {
            std::this_thread::sleep_for(milliseconds(20));
            action();
        });
    };
    auto put = [&ring](std::uint32_t sectors) {
        ring.Reserve(2048);
        ring.Commit(sectors);
    };
    const auto start = steady_clock::now();
    // Data in a slot the reader still fills is no block yet.
    put(5);
    EXPECT_FALSE(ring.WaitForData(0, 1));
    std::thread reader = later([&] { put(27); });
    EXPECT_TRUE(ring.WaitForData(0, kLong));
    reader.join();
    reader = later([&] {
        put(32);
        put(32);
    });
    EXPECT_TRUE(ring.WaitForData(3 * kSlot, kLong));
    reader.join();
    reader = later([&] { ring.Wake(); });
    EXPECT_TRUE(ring.WaitForData(4 * kSlot, kLong));
    reader.join();
    reader = later([&] { ring.SetEnd(); });
    EXPECT_TRUE(ring.WaitForData(4 * kSlot, kLong));
    reader.join();
    EXPECT_LT(steady_clock::now() - start, seconds(30));
}

// The read-ahead pool opens each item after the current one at most once,
// with the address where it begins, never further ahead than its window and
// never past an item that cannot tell its size before the cacher has passed
// it; the cacher reads the same bytes whether an item was opened ahead or not.
TEST(CacherConcurrency, ReadAheadOpensItemsInOrderAtTheirAddresses)
{
    constexpr int kItems = 200;
    constexpr int kUnknown = 90;  // this item's size is known only once read
    auto sectorsOf = [](int i) { return static_cast<std::uint32_t>(1 + i % 5); };
    BurnItemList items;
    std::vector<MemoryItem*> list;
    std::vector<std::int32_t> openedAt(kItems, -1);
    std::atomic<int> current{-1};
    std::atomic<int> farthest{0};
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < kItems; ++i) {
        auto data = Pattern(sectorsOf(i) * 2048, i);
        expected.insert(expected.end(), data.begin(), data.end());
        const std::uint32_t count = i == kUnknown ? IBurnItem::kUnknownSectorCount : sectorsOf(i);
        auto* item = new MemoryItem("f", std::move(data), 2048, count);
        item->opensAhead = i % 7 != 3;
        item->onOpenAhead = [i, &openedAt, &current, &farthest](std::int32_t address) {
            openedAt[i] = address;
            const int ahead = i - current.load();
            int seen = farthest.load();
            while (ahead > seen && !farthest.compare_exchange_weak(seen, ahead)) {}
        };
        list.push_back(item);
        items.Append(item);
    }

    Projects::ItemReadAhead readAhead(&items);
    ASSERT_TRUE(readAhead.Start());
    std::int32_t address = 5000;
    int taken = 0;
    for (int i = 0; i < kItems; ++i) {
        current.store(i);
        std::unique_ptr<IReader> reader = readAhead.Take(static_cast<std::size_t>(i), address);
        if (reader != nullptr) {
            ++taken;
            EXPECT_TRUE(list[i]->opensAhead) << i;
            EXPECT_EQ(openedAt[i], address) << i;
        }
        address += static_cast<std::int32_t>(sectorsOf(i));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    readAhead.Stop();
    for (int i = 0; i < kItems; ++i)
        EXPECT_LE(list[i]->opensAheadCalls.load(), 1) << i;
    EXPECT_EQ(0, list[0]->opensAheadCalls.load());
    EXPECT_GT(taken, kItems / 2);
    EXPECT_LE(farthest.load(), static_cast<int>(Projects::ItemReadAhead::kItemsAhead) + 1);

    Projects::DataProjectCacher cacher(4 * CacheRingBuffer::kSlotBytes, 0, &items, nullptr);
    ASSERT_TRUE(cacher.Start(5000));
    const Stream out = Consume(cacher, 1, false);
    cacher.Stop();
    EXPECT_FALSE(cacher.HasError());
    EXPECT_TRUE(out.bytes == expected);
    // Opened ahead in either run, every reader had its item's address.
    address = 5000;
    for (int i = 0; i < kItems; ++i) {
        if (openedAt[i] >= 0) {
            EXPECT_EQ(openedAt[i], address) << i;
        }
        address += static_cast<std::int32_t>(sectorsOf(i));
    }
}

// Many small local files: the pool opens them while the cacher reads, and
// opens the same file the cacher opens when it comes late; the data are the
// files' in order.
TEST(CacherConcurrency, SmallFilesOpenedAheadReadBackInOrder)
{
    ScratchDir dir;
    BurnItemList items;
    std::vector<std::unique_ptr<FileSys::FileImpl>> nodes;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 400; ++i) {
        const auto bytes = Pattern(1 + (i * 977) % 9000, i);
        const std::string path = dir.Write("f" + std::to_string(i), std::string(bytes.begin(), bytes.end()));
        nodes.emplace_back(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, bytes.size()));
        items.Append(CreateFileItem(nodes.back().get(), nullptr));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        expected.resize((expected.size() + 2047) / 2048 * 2048, 0);
    }
    Projects::DataProjectCacher cacher(4 * CacheRingBuffer::kSlotBytes, 0, &items, nullptr);
    ASSERT_TRUE(cacher.Start(0));
    const Stream out = Consume(cacher, 3, false);
    cacher.Stop();
    EXPECT_FALSE(cacher.HasError());
    EXPECT_TRUE(out.bytes == expected);
}

}  // namespace
