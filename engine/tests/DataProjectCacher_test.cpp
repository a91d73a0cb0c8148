// The cacher: what lands in the ring for each kind of item, the failures that
// must stop a burn, and the block rules of the write loop.
#include "engine/cache/DataProjectCacher.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/items/CachedAttr.h"
#include "engine/items/FileItem.h"
#include "engine/items/FileSysItem.h"
#include "engine/items/PregapItem.h"
#include "engine/tests/EngineTestSupport.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/FileSysImage.h"
#include "filesystems/tree/FileTree.h"
#include "testing/support/ScratchDir.h"

using namespace enginetest;

namespace {

// Puts short lists of burn items through a real DataProjectCacher and checks what comes out. The
// cacher fills its ring on its own thread while Drain, on the test's thread, takes blocks out and
// keeps their bytes and sector counts. CacherFixture::Run starts the cacher, drains it, saves the
// error state and stops it, after which a test compares bytes, block counts, start addresses and
// sink events. Tests that must catch the cacher in the middle of its work build their own instead
// of calling Run.
constexpr std::uint32_t kCache = 8 * CacheRingBuffer::kSlotBytes;

// What the write loop took out: the bytes and each block's sector count.
struct Drained {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> sizes;
};

// Empties the cacher as a write loop does, until it has finished.
Drained Drain(Projects::ICacher& cacher)
{
    Drained out;
    for (;;) {
        // The flag is read before the block on purpose. Read afterwards, the cacher could commit
        // its last sectors and finish between an empty GetBlock and the check, and Drain would
        // return without them.
        const bool finished = cacher.IsFinished();
        const Projects::CacheBlock block = cacher.GetBlock();
        if (block.count == 0) {
            if (finished)
                return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Copied before ReleaseBlock gives the room back to the cacher, which may then overwrite
        // it with later sectors.
        out.bytes.insert(out.bytes.end(), block.data, block.data + block.count * block.sectorSize);
        out.counts.push_back(block.count);
        out.sizes.push_back(block.sectorSize);
        cacher.ReleaseBlock(block);
    }
}

// Rounds the length up to whole sectors and fills the rest with zeros: 5000 bytes at 2048 give
// (5000 + 2047) / 2048 = 3 sectors, 6144 bytes. Whole multiples, and empty input, come back
// unchanged.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes, std::size_t sectorSize)
{
    bytes.resize((bytes.size() + sectorSize - 1) / sectorSize * sectorSize, 0);
    return bytes;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

struct CacherFixture : ::testing::Test {
    TestSink sink;
    BurnItemList items;

    // The sector count is independent of the data, so an item can promise more sectors than its
    // bytes fill, fewer, or kUnknownSectorCount. The returned pointer lets a test spoil the item
    // before the run or read its start address afterwards.
    MemoryItem* Add(const std::string& name, std::vector<std::uint8_t> data, std::uint32_t size, std::uint32_t count)
    {
        auto* item = new MemoryItem(name, std::move(data), size, count);
        items.Append(item);
        return item;
    }

    Drained Run(std::int32_t start = 0, std::uint32_t cache = kCache,
                CacheRingBuffer::AllocateFunction allocate = nullptr)
    {
        Projects::DataProjectCacher cacher(cache, 0, &items, &sink, allocate);
        // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. Start must return true even when the ring gets no memory; that failure
        // shows in HasError.
        EXPECT_TRUE(cacher.Start(start));
        Drained out = Drain(cacher);
        error = cacher.HasError();
        errorCode = cacher.GetErrorCode();
        cacher.Stop();
        sink.DispatchPass();
        return out;
    }

    bool error = false;
    int errorCode = 0;
};

TEST_F(CacherFixture, EachItemOccupiesItsSectorsAtItsAddress)
{
    const auto head = Pattern(3 * 2048, 1);
    const auto file = Pattern(5000, 2);  // 3 sectors, the last 1144 bytes zero
    const auto audio = Pattern(30 * 2352, 3);
    const auto grown = Pattern(9000, 4);        // more data than the 2 sectors laid out
    const auto compressed = Pattern(10000, 5);  // size known only once read: 5 sectors
    MemoryItem* a = Add("head", head, 2048, 3);
    MemoryItem* b = Add("file", file, 2048, 3);
    MemoryItem* c = Add("empty", {}, 2048, 0);
    items.Append(CreatePregapItem(2, 2352));
    MemoryItem* d = Add("audio", audio, 2352, 30);
    MemoryItem* e = Add("grown", grown, 2048, 2);
    MemoryItem* f = Add("compressed", compressed, 2048, IBurnItem::kUnknownSectorCount);
    MemoryItem* g = Add("nothing", {}, 2048, IBurnItem::kUnknownSectorCount);
    const Drained out = Run(100);
    EXPECT_FALSE(error);

    std::vector<std::uint8_t> expected = head;
    Append(expected, Padded(file, 2048));
    Append(expected, std::vector<std::uint8_t>(2 * 2352, 0));
    Append(expected, audio);
    Append(expected, std::vector<std::uint8_t>(grown.begin(), grown.begin() + 4096));
    Append(expected, Padded(compressed, 2048));
    Append(expected, std::vector<std::uint8_t>(2048, 0));  // an unknown item with no data: one sector
    EXPECT_TRUE(out.bytes == expected);
    // Addresses count sectors whatever their size. From 100: head takes 3, file 3, empty 0 and the
    // pregap 2, so audio starts at 108; its 30 sectors lead to 138, grown's 2 to 140 and
    // compressed's 5, found out while reading, to 145.
    EXPECT_EQ(100, a->startAddress_);
    EXPECT_EQ(103, b->startAddress_);
    EXPECT_EQ(-1, c->startAddress_);  // not even opened
    EXPECT_EQ(108, d->startAddress_);
    EXPECT_EQ(138, e->startAddress_);
    EXPECT_EQ(140, f->startAddress_);
    EXPECT_EQ(145, g->startAddress_);
    // The item with zero sectors has no line here: it is passed over without an event. The unknown
    // item that turned out empty does have one.
    EXPECT_EQ((std::vector<std::string>{"BurnFile head", "BurnFile file", "BurnFile pregap", "BurnFile audio",
                                        "BurnFile grown", "BurnFile compressed", "BurnFile nothing"}),
              sink.events.Lines());
}

TEST_F(CacherFixture, DataIsHandedOutInWholePacketsUntilTheEnd)
{
    Add("a", Pattern(50 * 2048, 1), 2048, 50);
    Add("b", Pattern(45 * 2048, 2), 2048, 45);
    const Drained out = Run();
    // 95 sectors in all. Packets run across the item boundary: the second holds the last 18
    // sectors of a and the first 14 of b, and only the final one, with the remaining 31, is short.
    EXPECT_EQ((std::vector<std::uint32_t>{32, 32, 31}), out.counts);
}

// Failures that would shift every later file: the cacher stops with an error.
struct FailureCase {
    const char* what;
    std::function<void(MemoryItem*)> spoil;
    // Sectors the item claims to have. Its data fill 10 in each case, so the 20 of the first case
    // make it run short with no other change.
    std::uint32_t count;
};

TEST_F(CacherFixture, AnItemThatCannotDeliverItsSectorsFailsTheBurn)
{
    const std::vector<FailureCase> cases = {
            {"short data", [](MemoryItem*) {}, 20},
            {"read error", [](MemoryItem* m) { m->failAfter = 0; }, 10},
            {"reader cannot be made", [](MemoryItem* m) { m->throwOnCreate = true; }, 10},
            {"no reader for sectors", [](MemoryItem* m) { m->noReader = true; }, 10},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        items.Clear();
        Add("before", Pattern(2048, 1), 2048, 1);
        c.spoil(Add("bad", Pattern(10 * 2048, 2), 2048, c.count));
        MemoryItem* after = Add("after", Pattern(2048, 3), 2048, 1);
        Run();
        EXPECT_TRUE(error);
        EXPECT_EQ(-1, after->startAddress_);
    }
}

// Without memory for its ring the cacher hands out nothing: the burn must
// fail, not end as if everything had been written.
TEST_F(CacherFixture, ACacheWithoutMemoryFailsTheBurn)
{
    Add("file", Pattern(3 * 2048, 1), 2048, 3);
    const Drained out = Run(0, kCache, [](std::size_t, std::size_t) -> void* { return nullptr; });
    EXPECT_TRUE(out.bytes.empty());
    // To a write loop, no blocks and a finished cacher look like a completed job; the error flag
    // is what tells the two apart.
    EXPECT_TRUE(error);
    EXPECT_EQ(Result::GeneralError, errorCode);
}

// Also when the read-ahead pool tried it first: the report comes in the
// file's turn, before its BurnFile, and nothing of later files is reported.
TEST_F(CacherFixture, AMissingSourceFileIsReportedAndFailsTheBurn)
{
    ScratchDir dir;
    const std::string first = dir.Write("first.bin", std::string(3000, 'a'));
    const std::string last = dir.Write("last.bin", std::string(3000, 'b'));
    std::vector<std::unique_ptr<FileSys::FileImpl>> nodes;
    for (const std::string& path : {first, std::string("/nonexistent/qln/file.bin"), last}) {
        nodes.emplace_back(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, 3000));
        items.Append(CreateFileItem(nodes.back().get(), &sink));
    }
    Run();
    EXPECT_TRUE(error);
    const std::vector<std::string> events = sink.events.Lines();
    // ASSERT because the three indexes below depend on it. The count also proves that last.bin,
    // though it exists, was not reported after the failure.
    ASSERT_EQ(3u, events.size()) << ::testing::PrintToString(events);
    EXPECT_EQ("BurnFile ", events[0]);  // nodes without a name of their own
    EXPECT_EQ("InfoText Could not open file \"/nonexistent/qln/file.bin\" (file may be in use by other software.)",
              events[1]);
    EXPECT_EQ("BurnFile ", events[2]);
}

TEST_F(CacherFixture, FilesAreReadFromTheirRanges)
{
    ScratchDir dir;
    const auto bytes = Pattern(10000, 9);
    const std::string path = dir.Write("f.bin", std::string(bytes.begin(), bytes.end()));
    std::unique_ptr<FileSys::FileImpl> node(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, bytes.size()));
    items.Append(CreateFileItem(node.get(), &sink));
    // Offset 3000 and length 5000: bytes 3000 to 7999, which are padded to 3 sectors of their own
    // and follow the 5 sectors of the whole file.
    items.Append(CreateFileItemRange(node.get(), &sink, 3000, 5000));
    const Drained out = Run();
    EXPECT_FALSE(error);
    std::vector<std::uint8_t> expected = Padded(bytes, 2048);
    Append(expected, Padded(std::vector<std::uint8_t>(bytes.begin() + 3000, bytes.begin() + 8000), 2048));
    EXPECT_TRUE(out.bytes == expected);
}

// The layouts give an empty file one sector: its item fills that sector with
// zeros, also for a node whose content is held in memory, so the files behind
// it stay at their addresses.
TEST_F(CacherFixture, AnEmptyFileTakesOneZeroSector)
{
    ScratchDir dir;
    const auto first = Pattern(3000, 1);
    const auto last = Pattern(5000, 2);
    const std::string firstPath = dir.Write("first.bin", std::string(first.begin(), first.end()));
    const std::string emptyPath = dir.Write("empty.bin", std::string());
    const std::string lastPath = dir.Write("last.bin", std::string(last.begin(), last.end()));
    auto node = [](const std::string& path, std::uint64_t size) {
        return std::unique_ptr<FileSys::FileImpl>(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, size));
    };
    auto a = node(firstPath, first.size());
    auto empty = node(emptyPath, 0);
    // The path does not exist, so opening it would fail the run; the CachedAttr set below marks
    // the node as one held in memory.
    auto held = node("/nonexistent/qln/held", 0);
    held->SetAttribute(FileSys::CachedAttr::Key(), new FileSys::CachedAttr());
    auto b = node(lastPath, last.size());
    for (FileSys::FileImpl* file : {a.get(), empty.get(), held.get(), b.get()})
        items.Append(CreateFileItem(file, &sink));
    EXPECT_EQ(2u + 1u + 1u + 3u, items.TotalSectors());
    const Drained out = Run(40);
    EXPECT_FALSE(error);
    std::vector<std::uint8_t> expected = Padded(first, 2048);
    Append(expected, std::vector<std::uint8_t>(2 * 2048, 0));
    Append(expected, Padded(last, 2048));
    EXPECT_TRUE(out.bytes == expected);
    EXPECT_EQ(4u, sink.events.Lines().size());
}

TEST_F(CacherFixture, AnEmptyImageTailIsSkippedWithoutAnEvent)
{
    FileSysImage image;
    image.SetBegin(50);
    image.ReserveHead(20);
    SectorPtr sector = MakeSector();
    (*sector)[0] = 0x42;
    image.Write(66, std::move(sector), false);
    image.SetEnd(70);
    items.Append(CreateFileSysItem(&image, 0));
    // The end at 70 is where the reserved head of 20 sectors stops (50 + 20), so this second item,
    // the tail, has no sectors and must give neither bytes nor an event.
    items.Append(CreateFileSysItem(&image, 1));
    const Drained out = Run();
    EXPECT_FALSE(error);
    ASSERT_EQ(20u * 2048, out.bytes.size());
    EXPECT_EQ(0x42, out.bytes[16 * 2048]);
    EXPECT_EQ((std::vector<std::string>{"BurnFile file system"}), sink.events.Lines());
}

TEST_F(CacherFixture, TooSmallACacheFinishesWithNothing)
{
    Add("a", Pattern(2048, 1), 2048, 1);
    // One byte less than two 64 KB slots, so only one whole slot fits, which is too few for a
    // ring. That Drain returns at all shows that the cacher reports itself finished.
    const Drained out = Run(0, 0x1FFFF);
    EXPECT_TRUE(out.bytes.empty());
}

// An item whose reader creation waits for the test: the items before it are
// cached, the cacher still works.
class GateItem : public IBurnItem {
public:
    IReader* CreateReader(std::int32_t) override
    {
        // The mutex guards entered and open, and one condition variable serves both directions: it
        // tells the test that this call was reached, then waits for the test to set open. The wait
        // releases the mutex, without which the test could never take it.
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        return nullptr;
    }
    std::uint32_t GetSectorCount() override { return kUnknownSectorCount; }
    KString GetName() override { return KString("gate"); }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

TEST_F(CacherFixture, AShortDataSlotWaitsForTheEndOfCaching)
{
    Add("a", Pattern(31 * 2048, 1), 2048, 31);
    auto* gate = new GateItem;
    items.Append(gate);
    Projects::DataProjectCacher cacher(kCache, 0, &items, &sink);
    ASSERT_TRUE(cacher.Start(0));
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        // Items are cached in order, so once the gate is entered the 31 sectors of a are in the
        // ring and the check below does not depend on timing.
        gate->changed.wait(lock, [&] { return gate->entered; });
    }
    // 31 of the slot's 32 sectors are there, but more data could still come to fill it, so no
    // block is handed out yet.
    EXPECT_EQ(0u, cacher.GetBlock().count);
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    const Drained out = Drain(cacher);
    EXPECT_EQ((std::vector<std::uint32_t>{31}), out.counts);
    cacher.Stop();
}

TEST_F(CacherFixture, StopEndsAReaderWaitingOnAFullRing)
{
    // 40 slots of data for a ring of 2, so the cacher must run out of room long before it is done.
    Add("big", Pattern(40 * 65536, 1), 2048, 40 * 32);
    Projects::DataProjectCacher cacher(2 * CacheRingBuffer::kSlotBytes, 0, &items, &sink);
    cacher.SetSleep(100000);
    ASSERT_TRUE(cacher.Start(0));
    while (cacher.GetFillRatio() < 1.0f)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(cacher.IsFinished());
    cacher.Stop();
    EXPECT_TRUE(cacher.IsFinished());
    EXPECT_FALSE(cacher.HasError());
    EXPECT_EQ(0.0f, cacher.GetFillRatio());
}

TEST(DataProjectCacherStop, StopWithoutStartReturns)
{
    Projects::DataProjectCacher cacher(kCache, 123, nullptr, nullptr);
    EXPECT_EQ(123u, cacher.GetTotalSize());
    cacher.Stop();
    // Unlike in the test above, nothing ran, so Stop leaves the cacher unfinished.
    EXPECT_FALSE(cacher.IsFinished());
}

}  // namespace
