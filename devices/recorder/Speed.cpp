#include "devices/recorder/Speed.h"

#include <algorithm>

namespace {

// First element whose exact value is at least v - tolerance.
std::vector<Speed>::const_iterator FirstNear(const std::vector<Speed>& v, uint32_t value)
{
    const uint32_t low = value > Speed::kTolerance ? value - Speed::kTolerance : 0;
    return std::lower_bound(v.begin(), v.end(), low, [](Speed s, uint32_t x) { return s.GetValue() < x; });
}

}  // namespace

bool SpeedSet::Contains(Speed speed) const
{
    auto it = FirstNear(speeds_, speed.GetValue());
    return it != speeds_.end() && *it == speed;
}

bool SpeedSet::Insert(Speed speed)
{
    auto it = FirstNear(speeds_, speed.GetValue());
    if (it != speeds_.end() && *it == speed)
        return false;
    // it is the first value >= speed - 2; it is not within 2, so it is above speed + 2.
    speeds_.insert(it, speed);
    return true;
}
