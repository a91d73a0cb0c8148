#include "engine/progress/ProgressGenerator.h"

#include <algorithm>
#include <chrono>

namespace Projects {

namespace {

// Length of the intelligent generator's waiting phase.
constexpr std::int64_t kWaitSeconds = 5;

// An expectation of at least one second, so that elapsed / expected stays a
// usable fraction when a caller passes 0 or the waiting phase used it all up.
std::int32_t AtLeastOneSecond(std::int64_t seconds)
{
    return static_cast<std::int32_t>(std::max<std::int64_t>(seconds, 1));
}

}  // namespace

std::int64_t MonotonicSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

SimpleProgressGenerator::SimpleProgressGenerator(std::int32_t expectedSeconds, ProgressClock clock)
    : clock_(std::move(clock)), start_(clock_()), expected_(AtLeastOneSecond(expectedSeconds))
{
}

float SimpleProgressGenerator::Next(float)
{
    const std::int64_t elapsed = clock_() - start_;
    while (elapsed > expected_) {
        // 1.4 in single precision (1.39999998) times the expectation, cut to
        // whole seconds (30 s become 41 s); at least one second more so that
        // short expectations grow too.
        const auto stretched = static_cast<std::int32_t>(static_cast<double>(expected_) * static_cast<double>(1.4f));
        expected_ = std::max(stretched, expected_ + 1);
    }
    return static_cast<float>(elapsed) / static_cast<float>(expected_);
}

IntelligentProgressGenerator::IntelligentProgressGenerator(std::int32_t expectedSeconds, ProgressClock clock)
    : clock_(std::move(clock)), start_(clock_()), expected_(expectedSeconds)
{
    if (expected_ <= kWaitSeconds) {
        state_ = kTimed;
        expected_ = AtLeastOneSecond(expected_);
    }
}

float IntelligentProgressGenerator::Next(float r)
{
    switch (state_) {
    case kWaiting: {
        const std::int64_t now = clock_();
        const std::int64_t elapsed = now - start_;
        if (elapsed >= kWaitSeconds) {
            expected_ = AtLeastOneSecond(expected_ - elapsed);
            start_ = now;
            state_ = kTimed;
            return Timed(r);
        }
        if (r > 0.0f && r < 1.0f) {
            state_ = kFollowing;
            return r;
        }
        return 0.0f;
    }
    case kFollowing:
        return r;
    case kTimed:
        return Timed(r);
    }
    return 0.0f;
}

float IntelligentProgressGenerator::Timed(float r)
{
    const std::int64_t elapsed = clock_() - start_;
    while (elapsed > expected_)
        expected_ += std::max(expected_ / 3, 1);
    const float estimate = static_cast<float>(elapsed) / static_cast<float>(expected_);
    if (r != 1.0f && r > estimate) {
        state_ = kFollowing;
        return r;
    }
    return estimate;
}

}  // namespace Projects

Projects::ProgressGenerator* CreateDefaultProgressGen() { return new Projects::DefaultProgressGen(); }

Projects::ProgressGenerator* CreateSimpleProgressGenerator(std::int32_t expectedSeconds)
{
    return new Projects::SimpleProgressGenerator(expectedSeconds);
}

Projects::ProgressGenerator* CreateIntelligentProgressGenerator(std::int32_t expectedSeconds)
{
    return new Projects::IntelligentProgressGenerator(expectedSeconds);
}
