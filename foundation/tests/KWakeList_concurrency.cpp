#include "foundation/KWakeList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/KAbortScope.h"

namespace {

// A wait that ends at a stop ends when the stop is raised through Request,
// woken by its entry in the scope's wakers (it waits with no time-out); an
// entry that has ended is not called.
TEST(KWakeList, AWaitEndsWhenItsScopesStopIsRequested)
{
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool nudged = false;
    std::atomic<bool> registered{false};
    std::thread waiting([&] {
        const KAbortScope scope(stop);
        const KWakeList::Entry entry(KAbortScope::Wakers(), [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            nudged = true;
            changed.notify_all();
        });
        registered.store(true);
        std::unique_lock<std::mutex> lock(mutex);
        while (!KAbortScope::IsRequested()) {
            changed.wait(lock, [&] { return nudged; });
            nudged = false;
        }
    });
    while (!registered.load())
        std::this_thread::yield();
    KAbortScope::Request(stop);
    waiting.join();

    int calls = 0;
    KWakeList list;
    {
        const KWakeList::Entry entry(list, [&] { ++calls; });
        list.WakeAll();
    }
    list.WakeAll();
    EXPECT_EQ(1, calls);
}

}  // namespace
