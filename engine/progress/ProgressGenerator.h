// Progress generators: while a recorder closes a track, session or disc, the
// drive reports its progress only sometimes and without a time scale. A write
// task passes every fraction it gets from the drive through its generator,
// which forwards it or replaces it by an estimate from the elapsed time and
// an expected duration. Job thread only.
//
// Times are whole seconds of a monotonic clock; tests give their own clock.
#pragma once

#include <cstdint>
#include <functional>

namespace Projects {

class ProgressGenerator {
public:
    virtual ~ProgressGenerator() = default;
    // The fraction to report for the drive's fraction r.
    virtual float Next(float r) = 0;
};

// Whole seconds of a clock.
using ProgressClock = std::function<std::int64_t()>;
// The monotonic clock in whole seconds.
std::int64_t MonotonicSeconds();

// Passes the drive's fraction through.
class DefaultProgressGen : public ProgressGenerator {
public:
    float Next(float r) override { return r; }
};

// elapsed / expected; each time the estimate runs out it is stretched by 40 %.
class SimpleProgressGenerator : public ProgressGenerator {
public:
    explicit SimpleProgressGenerator(std::int32_t expectedSeconds, ProgressClock clock = MonotonicSeconds);
    float Next(float r) override;

private:
    ProgressClock clock_;
    std::int64_t start_;
    std::int32_t expected_;
};

// Waits up to 5 s for the drive to report a real fraction (0 < r < 1) and then
// follows the drive; otherwise times the rest of the expectation (stretched by
// a third each time it runs out) and still switches to the drive once the
// drive reports more than the estimate. A drive's 1.0 while it still works is
// ignored.
class IntelligentProgressGenerator : public ProgressGenerator {
public:
    enum State : std::int32_t { kWaiting = 0, kFollowing = 1, kTimed = 2 };

    explicit IntelligentProgressGenerator(std::int32_t expectedSeconds, ProgressClock clock = MonotonicSeconds);
    float Next(float r) override;
    State GetState() const { return state_; }

private:
    float Timed(float r);

    ProgressClock clock_;
    State state_ = kWaiting;
    std::int64_t start_;
    std::int32_t expected_;
};

}  // namespace Projects

Projects::ProgressGenerator* CreateDefaultProgressGen();
Projects::ProgressGenerator* CreateSimpleProgressGenerator(std::int32_t expectedSeconds);
Projects::ProgressGenerator* CreateIntelligentProgressGenerator(std::int32_t expectedSeconds);
