// IImageDeviceFactory: how the recorder registry obtains the image recorder
// (device 0, "#") and the image file opened as a drive (read device ">"):
// the session makes them for the current project.
#pragma once

#include "foundation/KString.h"

namespace DrvLib {
class MMDevice;
}

namespace NewSDK {

class IImageDeviceFactory {
public:
    // A new recorder over the image file at path, owned by the caller; null
    // when none can be made. writtenByJobs: the image recorder "#", whose
    // jobs take the image when they begin; the read device ">" only reads.
    virtual DrvLib::MMDevice* CreateImageDevice(const KString& path, bool writtenByJobs) = 0;

protected:
    ~IImageDeviceFactory() = default;
};

}  // namespace NewSDK
