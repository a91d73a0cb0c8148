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
    // when none can be made.
    virtual DrvLib::MMDevice* CreateImageDevice(const KString& path) = 0;

protected:
    ~IImageDeviceFactory() = default;
};

}  // namespace NewSDK
