/*
 * Divides the bytes left by a running mean of the write rate; a call within the same second as the
 * last sample reuses that mean.
 */
#include "dialogs/burn/RemainingTimeEstimator.h"

namespace Dialogs {

void RemainingTimeEstimator::Reset(std::int64_t now)
{
    lastTime_ = now;
    sampleTime_ = now;
    lastWritten_ = 0.0;
    averageRate_ = 0.0;
    samples_ = 0;
}

std::int64_t RemainingTimeEstimator::Estimate(double total, double written, std::int64_t now)
{
    if (written == 0.0) {
        Reset(now);
        return kUnknown;
    }
    if (written == total) {
        Reset(now);
        return 0;
    }
    sampleTime_ = now;
    const std::int64_t elapsed = now - lastTime_;
    if (elapsed >= 1) {
        const double rate = (written - lastWritten_) / static_cast<double>(elapsed);
        averageRate_ = (samples_ * averageRate_ + rate) / (samples_ + 1);
        ++samples_;
        lastTime_ = now;
        lastWritten_ = written;
        // A full window or a stall keeps a usable mean but weighs it as two samples, so the next
        // rate counts for a third.
        if (samples_ == kWindow || rate == 0.0)
            samples_ = averageRate_ > kMinimumRate ? 2 : 0;
    }
    if (averageRate_ > kMinimumRate)
        return static_cast<std::int64_t>((total - written) / averageRate_);
    return kInfinite;
}

}  // namespace Dialogs
