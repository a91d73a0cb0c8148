// SpeedTable: offered and selected speeds.
#include "testing/SpeedTable.h"

namespace Testing {

namespace {

// 1x: CD 176.4 kB/s, DVD 1385 kB/s, BD 4495.5 kB/s.
const std::vector<uint16_t> kCdRead = {1764, 4234, 7056, 8467};
const std::vector<uint16_t> kCdWrite = {706, 1764, 2822, 4234, 7056};
const std::vector<uint16_t> kDvdRead = {5540, 11080, 22160};
const std::vector<uint16_t> kDvdWrite = {2770, 5540, 11080, 22160};
const std::vector<uint16_t> kBdRead = {8991, 26973, 35964};
const std::vector<uint16_t> kBdWrite = {8991, 17982, 26973};

}  // namespace

const std::vector<uint16_t>& SpeedTable::ReadSpeeds(MediumFamily family)
{
    return family == MediumFamily::Cd ? kCdRead : family == MediumFamily::Dvd ? kDvdRead : kBdRead;
}

const std::vector<uint16_t>& SpeedTable::WriteSpeeds(MediumFamily family)
{
    return family == MediumFamily::Cd ? kCdWrite : family == MediumFamily::Dvd ? kDvdWrite : kBdWrite;
}

void SpeedTable::SetFamily(MediumFamily family)
{
    family_ = family;
    currentRead_ = GetMaxRead();
    currentWrite_ = GetMaxWrite();
}

uint16_t SpeedTable::Snap(const std::vector<uint16_t>& speeds, uint32_t request)
{
    if (request == 0 || request >= 0xFFFF)
        return speeds.back();
    uint16_t chosen = speeds.front();
    for (uint16_t s : speeds) {
        // Within 2 kB/s counts as the same speed (rounding of the x factors).
        if (s <= request + 2)
            chosen = s;
    }
    return chosen;
}

}  // namespace Testing
