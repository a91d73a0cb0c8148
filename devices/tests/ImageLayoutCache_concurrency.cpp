// The kept image descriptions under drives opened on many threads at once,
// while another thread moves an image's time on and forgets what is kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "devices/image/ImageLayoutCache.h"
#include "devices/image/VDImageDevice.h"
#include "testing/devices/ImageFixtures.h"
#include "testing/support/ScratchDir.h"

using namespace DrvLib;

namespace {

// Opens a new device for the one call and destroys it before returning, so no caller shares a
// device with another thread.
size_t TrackCount(const std::string& path)
{
    return VDImageDevice(KString(path.c_str()), false).GetLayout().tracks.size();
}

TEST(ImageLayoutCacheConcurrencyTest, DrivesOpenedOnManyThreadsAnswerTheirImage)
{
    ScratchDir scratch;
    ASSERT_TRUE(qlntest::MakeFixture("nrg-multi", scratch.Path("n")));
    ASSERT_TRUE(qlntest::MakeFixture("bincue", scratch.Path("b")));
    const std::vector<std::string> paths{scratch.Path("n/disc.nrg"), scratch.Path("b/disc.bin")};
    // Counted before any thread starts, so the workers compare against values taken with nothing
    // else running.
    const std::vector<size_t> expected{TrackCount(paths[0]), TrackCount(paths[1])};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // Neighbouring threads start on different images and swap each pass: at i = 0
                // thread 0 opens the .nrg and thread 1 the .bin.
                const size_t which = size_t(t + i) % paths.size();
                if (TrackCount(paths[which]) != expected[which])
                    ++wrong;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 60; ++i) {
            // Moves access and modification time to i seconds past the epoch; the contents stay as
            // they were, so the expected track count still holds.
            const struct timespec times[2] = {{i, 0}, {i, 0}};
            utimensat(AT_FDCWD, paths[0].c_str(), times, 0);
            if (i % 10 == 0)
                ImageLayoutCache::Instance().Clear();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
