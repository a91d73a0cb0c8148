// RemainingTimeEstimator: the burn dialog's estimate of the time a write
// still needs, from a running average of the write rate taken at most once
// a second.
#pragma once

#include <cstdint>

namespace Dialogs {

class RemainingTimeEstimator {
public:
    static constexpr std::int64_t kUnknown = -1;   // nothing written yet
    static constexpr std::int64_t kInfinite = -2;  // the rate is too low to tell

    // Starts over at time now (seconds).
    void Reset(std::int64_t now);
    // The seconds left for total bytes of which written are done, at time
    // now (seconds); kUnknown or kInfinite.
    std::int64_t Estimate(double total, double written, std::int64_t now);

private:
    static constexpr double kMinimumRate = 500.0;  // bytes per second
    static constexpr std::int32_t kWindow = 13;    // samples before the average restarts

    std::int64_t lastTime_ = 0;
    std::int64_t sampleTime_ = 0;
    double lastWritten_ = 0.0;
    std::int32_t samples_ = 0;
    double averageRate_ = 0.0;
};

}  // namespace Dialogs
