// The byte ring between a producer and a consumer thread: a verified byte
// sequence through a small ring (constant wrap-around), end of data with
// bytes still in the ring, reset from either side, and a consumer that asks
// for more than is there.
#include "devices/reader/KCircularBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "foundation/KException.h"

namespace {

std::uint8_t PatternByte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 31 + (i >> 8)) & 0xFF); }

// Writes total pattern bytes in random chunks, then signals end of data.
void Produce(KCircularBuffer& ring, std::uint64_t total, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t at = 0; at < total;) {
        const std::uint64_t n = std::min<std::uint64_t>(total - at, random() % 300 + 1);
        chunk.resize(n);
        for (std::uint64_t i = 0; i < n; ++i)
            chunk[i] = PatternByte(at + i);
        ASSERT_TRUE(ring.Write(chunk.data(), static_cast<std::uint32_t>(n)));
        at += n;
    }
    ring.SetEndOfData();
}

TEST(KCircularBufferTest, CarriesASequenceWholeThroughWrapAround)
{
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill);
        KCircularBuffer ring;
        ring.SetSize(97);
        const std::uint64_t total = 200000;
        std::thread producer(Produce, std::ref(ring), total, 7u);
        std::mt19937 random(11);
        std::vector<std::uint8_t> buffer(400);
        std::uint64_t received = 0;
        bool ok = true;
        for (;;) {
            const std::uint32_t want = random() % 400 + 1;
            const std::int32_t got = ring.Read(buffer.data(), want, fill);
            if (got < 0)
                break;
            ASSERT_GT(got, 0);
            ASSERT_LE(static_cast<std::uint32_t>(got), want);
            // A filling read is cut short only by the end of the data.
            if (fill && static_cast<std::uint32_t>(got) < want) {
                EXPECT_EQ(received + static_cast<std::uint64_t>(got), total);
            }
            for (std::int32_t i = 0; i < got && ok; ++i)
                ok = buffer[i] == PatternByte(received + i);
            ASSERT_TRUE(ok) << "at byte " << received;
            received += static_cast<std::uint64_t>(got);
        }
        producer.join();
        EXPECT_EQ(received, total);
        EXPECT_TRUE(ring.IsEndOfData());
        // Nothing follows the end of the data.
        EXPECT_EQ(ring.Read(buffer.data(), 1, false), -1);
        EXPECT_FALSE(ring.Write(buffer.data(), 1));
    }
}

TEST(KCircularBufferTest, HoldsOneByteLessThanItsSize)
{
    KCircularBuffer ring;
    ring.SetSize(8);
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(ring.Write(bytes, 7));  // does not block
    std::thread producer([&] { EXPECT_TRUE(ring.Write(bytes + 7, 5)); });
    std::uint8_t out[12] = {};
    EXPECT_EQ(ring.Read(out, 12, true), 12);
    producer.join();
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 12), std::vector<std::uint8_t>(bytes, bytes + 12));
}

TEST(KCircularBufferTest, ConsumerAskingForMoreGetsWhatIsThere)
{
    KCircularBuffer ring;
    ring.SetSize(8);
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(ring.Write(bytes, 5));
    std::uint8_t out[100] = {};
    EXPECT_EQ(ring.Read(out, 100, false), 5);
    EXPECT_EQ(out[4], 5);
    // A filling read waits for the rest; end of data hands over what came.
    std::thread producer([&] {
        EXPECT_TRUE(ring.Write(bytes, 3));
        ring.SetEndOfData();
    });
    EXPECT_EQ(ring.Read(out, 100, true), 3);
    producer.join();
    EXPECT_EQ(ring.Read(out, 100, false), -1);
    EXPECT_EQ(ring.Read(out, 0, false), 0);
}

TEST(KCircularBufferTest, EndOfDataLeavesTheRestToDrain)
{
    KCircularBuffer ring;
    ring.SetSize(16);
    const std::uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(ring.Write(bytes, 10));
    ring.SetEndOfData();
    EXPECT_FALSE(ring.Write(bytes, 1));
    std::uint8_t out[10] = {};
    EXPECT_EQ(ring.Read(out, 4, false), 4);
    EXPECT_EQ(ring.Read(out + 4, 10, false), 6);
    EXPECT_EQ(ring.Read(out, 10, false), -1);
    EXPECT_EQ(out[9], 9);
}

TEST(KCircularBufferTest, ResetStopsBothSidesForGood)
{
    // The consumer aborts a producer that is blocked on a full ring.
    {
        KCircularBuffer ring;
        ring.SetSize(64);
        std::atomic<bool> producerStopped{false};
        std::thread producer([&] {
            std::vector<std::uint8_t> chunk(50, 0xAB);
            while (ring.Write(chunk.data(), 50)) {}
            producerStopped = true;
        });
        std::uint8_t out[32];
        ASSERT_GT(ring.Read(out, 32, true), 0);
        ring.Reset();
        producer.join();
        EXPECT_TRUE(producerStopped);
        EXPECT_EQ(ring.Read(out, 1, false), -1);
        EXPECT_FALSE(ring.Write(out, 1));
    }
    // A reset from a third thread wakes a consumer waiting on an empty ring.
    {
        KCircularBuffer ring;
        ring.SetSize(64);
        std::thread consumer([&] {
            std::uint8_t out[8];
            EXPECT_EQ(ring.Read(out, 8, false), -1);
            EXPECT_EQ(ring.Read(out, 8, true), -1);
        });
        std::thread aborter([&] { ring.Reset(); });
        aborter.join();
        consumer.join();
    }
    // End of data wakes a waiting consumer too.
    {
        KCircularBuffer ring;
        ring.SetSize(64);
        std::thread consumer([&] {
            std::uint8_t out[8];
            EXPECT_EQ(ring.Read(out, 8, true), -1);
        });
        ring.SetEndOfData();
        consumer.join();
    }
}

TEST(KCircularBufferTest, RefusesARingWithoutRoom)
{
    KCircularBuffer ring;
    std::uint8_t byte = 0;
    EXPECT_THROW(ring.SetSize(1), KException);
    EXPECT_FALSE(ring.Write(&byte, 1));
    EXPECT_EQ(ring.Read(&byte, 1, false), -1);
}

}  // namespace
