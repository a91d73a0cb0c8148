// IDeviceOpener: what the readers of discs (the CD-Text reader, the session
// import) need of the recorder registry: a recorder object for a selector.
// The registry implements it; declaring it here keeps the device layer free
// of the registry.
#pragma once

namespace DrvLib {

class MMDevice;

class IDeviceOpener {
public:
    // Selectors: -1 the burn recorder, -2 the read recorder, 0 or more the
    // registered recorder of that index. A new object owned by the caller
    // (deleted through MMDevice), or null when there is no such recorder.
    virtual MMDevice* OpenDevice(int selector) = 0;

protected:
    ~IDeviceOpener() = default;
};

}  // namespace DrvLib
