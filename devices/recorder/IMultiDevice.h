// IMultiDevice: how callers that must treat the recorders of a
// multi-recorder device one by one find them (by a dynamic cast of the
// MMDevice they hold).
#pragma once

namespace DrvLib {

class MMDevice;

class IMultiDevice {
public:
    virtual int GetDeviceCount() = 0;
    // The member at index (below GetDeviceCount), still owned by the composite.
    virtual MMDevice* GetDevice(int index) = 0;

protected:
    ~IMultiDevice() = default;
};

}  // namespace DrvLib
