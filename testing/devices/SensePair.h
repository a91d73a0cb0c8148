// The additional sense code and its qualifier (bytes 12 and 13 of the fixed
// format sense data) that a device's last failed command left, as one pair a
// test compares with the pair it expects.
#pragma once

#include <utility>

#include "devices/recorder/MMDevice.h"

namespace qlntest {

inline std::pair<int, int> SensePair(DrvLib::MMDevice& device)
{
    return {device.GetSenseData()[12], device.GetSenseData()[13]};
}

}  // namespace qlntest
