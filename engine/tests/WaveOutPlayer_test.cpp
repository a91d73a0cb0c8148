// The waveform output player over sinks of the test: what it hands the
// output and when, the flush of a partly filled buffer, and the bounded
// waits when the output never gives a buffer back.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "engine/audio/WaveOutPlayer.h"

namespace {

using Projects::WaveOutPlayer;

// Takes every frame at once and keeps it.
struct RecordingSink : Sound::SoundSink {
    // Keeps pointers to the test's own string and mutex, because the sink itself belongs to the
    // player; both must outlive the player.
    explicit RecordingSink(std::string* out, std::mutex* mutex) : out_(out), mutex_(mutex) {}
    bool Write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>&) override
    {
        std::lock_guard<std::mutex> lock(*mutex_);
        out_->append(reinterpret_cast<const char*>(frames), count * Sound::kFrameBytes);
        return true;
    }
    void Drain(const std::atomic<bool>&) override {}
    std::string* out_;
    std::mutex* mutex_;
};

// Never finishes a buffer until stopped.
struct StuckSink : Sound::SoundSink {
    // Polls the stop flag every 5 ms and returns false, so a buffer is given up only when the
    // player asks for it.
    bool Write(const std::int16_t*, std::size_t, const std::atomic<bool>& stop) override
    {
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    }
    void Drain(const std::atomic<bool>&) override {}
};

std::string PatternBytes(std::size_t n)
{
    std::string bytes(n, '\0');
    // The bytes run 1, 8, 15 and wrap at 256. Since 7 is odd, no value repeats within 256 bytes,
    // and the second block of 2352 starts with 81, so swapped blocks would show.
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

TEST(WaveOutPlayer, APartlyFilledBufferPlaysOnlyAtTheFlush)
{
    std::string played;
    std::mutex mutex;
    WaveOutPlayer player(5, 2352, std::make_unique<RecordingSink>(&played, &mutex));
    const std::string data = PatternBytes(1000);
    EXPECT_EQ(1000, player.Write(reinterpret_cast<const std::uint8_t*>(data.data()), 1000));
    // Gives a hand-over that comes too early time to show up: 1000 bytes do not fill a buffer of
    // 2352.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // Released before Flush, because the sink needs this mutex to take the data.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(played.empty());
    }
    player.Flush();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(played, data);
}

TEST(WaveOutPlayer, EveryByteReachesTheOutputInOrder)
{
    std::string played;
    std::mutex mutex;
    WaveOutPlayer player(5, 2352, std::make_unique<RecordingSink>(&played, &mutex));
    // 28624 bytes make twelve full writes and one of 400. That is more than five buffers hold, so
    // buffers have to be used again.
    const std::string data = PatternBytes(2352 * 12 + 400);
    for (std::size_t at = 0; at < data.size(); at += 2352) {
        const int n = static_cast<int>(std::min<std::size_t>(2352, data.size() - at));
        ASSERT_EQ(n, player.Write(reinterpret_cast<const std::uint8_t*>(data.data() + at), n));
    }
    player.Flush();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(played, data);
}

TEST(WaveOutPlayer, AnOutputThatKeepsItsBuffersNeverHoldsTheWriterForEver)
{
    WaveOutPlayer player(2, 2352, std::make_unique<StuckSink>(), 100);
    const std::string data = PatternBytes(2352 * 4);
    const auto start = std::chrono::steady_clock::now();
    // Two buffers take 4704 of the 9408 bytes; no buffer comes back for the rest, so the write
    // returns a short count.
    EXPECT_EQ(2 * 2352,
              player.Write(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<int>(data.size())));
    player.Flush();
    player.Reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(0u, player.GetPosition());
}

}  // namespace
