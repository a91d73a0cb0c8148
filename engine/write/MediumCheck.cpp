/*
 * Turns the recorder's sense data into a result code, asking the drive again when it holds no
 * error.
 */
#include "engine/write/MediumCheck.h"

#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"

namespace Projects {

int UnknownMediumCode(DrvLib::MMDevice& device)
{
    // Copied first, because TestUnitReady can replace the device's sense data.
    const SenseCode sense(device.GetSenseData());
    if (sense.key != 0 || sense.asc != 0 || sense.ascq != 0)
        return SenseToErrorCode(sense);
    if (device.TestUnitReady(5000))
        return SenseToErrorCode(sense);
    return DrvLib::LastSenseResult(device);
}

}  // namespace Projects
