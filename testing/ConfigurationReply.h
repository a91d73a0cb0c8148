// ConfigurationReply: GET CONFIGURATION (46h) of the emulated drive: the
// feature descriptors of MMC-6 5.3 for the drive model and the medium in it.
#pragma once

#include "testing/DriveModel.h"
#include "testing/ScsiReply.h"

#include <cstdint>

namespace Testing {

class EmulatedMedium;

class ConfigurationReply {
public:
    // requestType: 0 all features from startingFeature on, 1 the current
    // ones, 2 only startingFeature. medium may be null (no disc).
    static ReplyBuffer Build(const DriveModel& model, const EmulatedMedium* medium, uint8_t requestType,
                             uint16_t startingFeature);

    // Current profile: the medium's, or 0 without a medium.
    static uint16_t CurrentProfile(const DriveModel& model, const EmulatedMedium* medium);
};

}  // namespace Testing
