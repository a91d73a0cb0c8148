// The driver's reference count under devices created and deleted on many
// threads at once.
#include "devices/recorder/Driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace DrvLib;

namespace {

// A driver without devices whose destructor raises a counter owned by the test. The counter
// outlives the object, so it can be read after the deletion.
class CountingDriver : public Driver {
public:
    explicit CountingDriver(std::atomic<int>* deleted) : Driver(nullptr), deleted_(deleted) {}
    bool Scan() override { return true; }
    int GetDeviceCount() override { return 0; }
    DeviceInfo GetDeviceDescriptor(int) override { return DeviceInfo(); }
    MMDevice* CreateDevice(int) override { return nullptr; }
    KString GetDeviceID(MMDevice*) override { return KString(); }
    int GetMode() override { return 0; }

protected:
    // Protected, so a test cannot delete the driver directly and has to go through Release.
    ~CountingDriver() override { ++*deleted_; }

private:
    std::atomic<int>* deleted_;
};

TEST(DriverConcurrencyTest, ReferencesTakenOnManyThreadsDeleteOnce)
{
    std::atomic<int> deleted{0};
    Driver* d = new CountingDriver(&deleted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([d] {
            for (int i = 0; i < 10000; ++i) {
                // Each thread pairs its calls, and the reference from construction stays held, so
                // the count cannot fall to zero inside the loop.
                d->Retain();
                d->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(d->GetReferenceCount(), 1);
    EXPECT_EQ(deleted.load(), 0);
    // Release returns the references left. After 0 the object is gone and d must not be used.
    EXPECT_EQ(d->Release(), 0);
    EXPECT_EQ(deleted.load(), 1);
}

// The last reference dropped on another thread than the one that made it.
TEST(DriverConcurrencyTest, LastReleaseOnAnyThreadDeletes)
{
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> deleted{0};
        Driver* d = new CountingDriver(&deleted);
        // Three more references make four, one for each thread below. Whichever releases last
        // deletes the driver.
        for (int t = 0; t < 3; ++t)
            d->Retain();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([d] { d->Release(); });
        for (auto& t : threads)
            t.join();
        // Exactly 1 rules out both a leak and a double deletion.
        EXPECT_EQ(deleted.load(), 1);
    }
}

}  // namespace
