// The cache ring: slots, sector sizes, the full ring, partial consumption and
// the allocation that halves the slot count.
#include "engine/cache/CacheRingBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/SystemHelpers.h"

namespace {

constexpr std::uint32_t kSlot = CacheRingBuffer::kSlotBytes;

// Reserves room for count sectors of size, fills them with value and commits.
void Put(CacheRingBuffer& ring, std::uint32_t size, std::uint32_t count, std::uint8_t value)
{
    const CacheRingBuffer::Region region = ring.Reserve(size);
    ASSERT_GE(region.bytes, count * size);
    std::memset(region.data, value, count * size);
    ring.Commit(count);
}

TEST(CacheRingBuffer, SlotsHoldWholeSectorsOfOneSize)
{
    CacheRingBuffer ring(4 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    struct {
        std::uint32_t size, bytes;
    } cases[] = {{2048, 32 * 2048}, {2352, 27 * 2352}, {2448, 26 * 2448}, {2336, 28 * 2336}};
    for (const auto& c : cases) {
        const CacheRingBuffer::Region region = ring.Reserve(c.size);
        EXPECT_EQ(c.bytes, region.bytes) << c.size;
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(region.data) % static_cast<unsigned>(GetPageSize()));
        ring.Commit(region.bytes / c.size);
    }
}

TEST(CacheRingBuffer, FillsUpThenFreesSlotsInOrder)
{
    CacheRingBuffer ring(4 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    for (std::uint8_t i = 0; i < 4; ++i)
        Put(ring, 2048, 32, i);
    EXPECT_EQ(0u, ring.Reserve(2048).bytes);
    EXPECT_EQ(ring.GetCapacity(), ring.GetFilledBytes());
    for (std::uint8_t i = 0; i < 4; ++i) {
        bool closed = false;
        const Projects::CacheBlock block = ring.Peek(&closed);
        ASSERT_EQ(32u, block.count);
        EXPECT_TRUE(closed);
        EXPECT_EQ(i, block.data[0]);
        EXPECT_EQ(i, block.data[32 * 2048 - 1]);
        ring.Consume(32);
        if (i == 0) {
            EXPECT_EQ(32u * 2048, ring.Reserve(2048).bytes);
        }
    }
}

TEST(CacheRingBuffer, AnotherSectorSizeStartsAFreshSlotAndClosesTheShortOne)
{
    CacheRingBuffer ring(4 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    Put(ring, 2048, 3, 0xAA);
    bool closed = true;
    EXPECT_EQ(3u, ring.Peek(&closed).count);
    EXPECT_FALSE(closed);
    Put(ring, 2352, 27, 0xBB);
    Projects::CacheBlock block = ring.Peek(&closed);
    EXPECT_EQ(3u, block.count);
    EXPECT_EQ(2048u, block.sectorSize);
    EXPECT_TRUE(closed);
    ring.Consume(3);
    block = ring.Peek(&closed);
    EXPECT_EQ(27u, block.count);
    EXPECT_EQ(2352u, block.sectorSize);
    EXPECT_EQ(0xBB, block.data[0]);
}

TEST(CacheRingBuffer, PartialConsumeKeepsAReservedRegionValid)
{
    CacheRingBuffer ring(2 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    const CacheRingBuffer::Region first = ring.Reserve(2352);
    for (std::uint32_t i = 0; i < 5; ++i)
        std::memset(first.data + i * 2352, int(i), 2352);
    ring.Commit(5);
    // The writer takes 3 of the 5 sectors while the reader holds a region
    // in the same slot.
    const CacheRingBuffer::Region second = ring.Reserve(2352);
    EXPECT_EQ(first.data + 5 * 2352, second.data);
    EXPECT_EQ(22u * 2352, second.bytes);
    Projects::CacheBlock block = ring.Peek();
    ASSERT_EQ(5u, block.count);
    ring.Consume(3);
    for (std::uint32_t i = 0; i < 4; ++i)
        std::memset(second.data + i * 2352, int(5 + i), 2352);
    ring.Commit(4);
    block = ring.Peek();
    ASSERT_EQ(6u, block.count);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(3 + i, block.data[i * 2352 + 100]) << i;
    // The reader goes on in the same slot after the consumed sectors.
    EXPECT_EQ(first.data + 9 * 2352, ring.Reserve(2352).data);
}

TEST(CacheRingBuffer, ASlotConsumedWholeWhileStillTheWriteSlotIsReused)
{
    CacheRingBuffer ring(2 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    Put(ring, 2352, 10, 1);
    ring.Consume(10);
    EXPECT_EQ(0u, ring.Peek().count);
    Put(ring, 2352, 17, 2);
    Projects::CacheBlock block = ring.Peek();
    EXPECT_EQ(17u, block.count);
    EXPECT_EQ(2, block.data[0]);
    // Full slot 0 now closes; slot 1 takes the next sectors.
    Put(ring, 2352, 27, 3);
    ring.Consume(17);
    block = ring.Peek();
    EXPECT_EQ(27u, block.count);
    EXPECT_EQ(3, block.data[0]);
}

TEST(CacheRingBuffer, ARingFullBecauseOfASizeChangeCountsAsFull)
{
    CacheRingBuffer ring(2 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    Put(ring, 2048, 32, 1);
    Put(ring, 2048, 1, 2);
    EXPECT_EQ(0u, ring.Reserve(2352).bytes);
    // The write loop waits for a 90 % full cache; it must not wait forever.
    EXPECT_EQ(ring.GetCapacity(), ring.GetFilledBytes());
}

// An image recorder takes several whole data slots per write: they go out as
// one block as far as they lie one after another in memory, and a slot that
// is not full (or holds other sectors) ends the block.
TEST(CacheRingBuffer, WholeDataSlotsGoOutTogetherUpToTheRingsEnd)
{
    CacheRingBuffer ring(4 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    for (std::uint8_t i = 0; i < 3; ++i)
        Put(ring, 2048, 32, i);
    Put(ring, 2048, 5, 3);
    bool closed = false;
    Projects::CacheBlock block = ring.Peek(&closed, 16);
    ASSERT_EQ(96u, block.count);
    EXPECT_TRUE(closed);
    EXPECT_EQ(2, block.data[95 * 2048]);
    EXPECT_EQ(32u, ring.Peek(&closed, 1).count);  // a drive's packet
    ring.Consume(64);
    block = ring.Peek(&closed, 16);
    EXPECT_EQ(32u, block.count);  // the short slot does not join
    EXPECT_EQ(2, block.data[0]);
    ring.Consume(32);
    // The ring wraps: slots 3, 0 and 1 hold data, but slot 0 does not follow
    // slot 3 in memory.
    Put(ring, 2048, 27, 3);
    Put(ring, 2048, 32, 4);
    Put(ring, 2048, 32, 5);
    ASSERT_EQ(32u, ring.Peek(&closed, 16).count);
    ring.Consume(32);
    block = ring.Peek(&closed, 16);
    ASSERT_EQ(64u, block.count);
    EXPECT_EQ(4, block.data[0]);
    EXPECT_EQ(5, block.data[63 * 2048]);
    ring.Consume(64);
    EXPECT_EQ(0u, ring.Peek(&closed, 16).count);
    // Sectors of other sizes never join.
    Put(ring, 2352, 27, 6);
    Put(ring, 2352, 27, 7);
    EXPECT_EQ(27u, ring.Peek(&closed, 16).count);
}

int g_attempts = 0;
std::size_t g_largestAllowed = 0;

void* LimitedAllocate(std::size_t size, std::size_t alignment)
{
    ++g_attempts;
    return size <= g_largestAllowed ? AlignedAlloc(size, alignment) : nullptr;
}

TEST(CacheRingBuffer, AllocationHalvesTheSlotCountWhileItFails)
{
    struct {
        std::uint32_t cacheBytes;
        std::size_t largestAllowed;
        bool ok;
        std::uint32_t slots;
        int attempts;
    } cases[] = {
            {0x80000, 3 * kSlot, true, 2, 3},     // 8 -> 4 -> 2
            {7 * kSlot, 3 * kSlot, true, 3, 2},   // 7 -> 3
            {0x80000, kSlot, false, 0, 3},        // nothing fits
            {0x1FFFF, 100 * kSlot, false, 0, 0},  // one slot is no ring
    };
    for (const auto& c : cases) {
        g_attempts = 0;
        g_largestAllowed = c.largestAllowed;
        CacheRingBuffer ring(c.cacheBytes, &LimitedAllocate);
        EXPECT_EQ(c.ok, ring.Allocate()) << c.cacheBytes;
        EXPECT_EQ(c.attempts, g_attempts) << c.cacheBytes;
        if (c.ok) {
            EXPECT_EQ(c.slots, ring.GetSlotCount());
            Put(ring, 2048, 32, 1);
            Put(ring, 2048, 32, 2);
        } else {
            EXPECT_EQ(0u, ring.Reserve(2048).bytes);
            EXPECT_EQ(0u, ring.Peek().count);
        }
    }
}

TEST(CacheRingBuffer, UnusableSectorSizesGetNoRoom)
{
    CacheRingBuffer ring(2 * kSlot);
    ASSERT_TRUE(ring.Allocate());
    EXPECT_EQ(0u, ring.Reserve(0).bytes);
    EXPECT_EQ(0u, ring.Reserve(kSlot + 1).bytes);
}

}  // namespace
