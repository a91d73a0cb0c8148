// Driver: a transport that lists the recorders it reaches and creates their
// device objects. IDiscID: the identity of the disc in a drive.
#pragma once

#include "devices/recorder/DeviceRecords.h"
#include "foundation/KString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CallBacks;

namespace DrvLib {

class MMDevice;

// Reference counted: 1 after construction (the recorder registry's
// reference); every device retains its driver while it lives. The count is
// atomic because job threads delete their devices outside the registry's
// lock. Implementations guard their device table with tableMutex_, so a
// Scan never races with a descriptor or device being read from the table.
class Driver {
public:
    explicit Driver(CallBacks* events) : events_(events) {}
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Rebuilds the table of devices; true when the scan ran.
    virtual bool Scan() = 0;
    virtual int GetDeviceCount() = 0;
    // A copy of entry index; a default record for an index outside the table.
    virtual DeviceInfo GetDeviceDescriptor(int index) = 0;
    // A new device for entry index, owned by the caller; null on failure.
    virtual MMDevice* CreateDevice(int index) = 0;
    // The device's path when this kind of transport made it, else empty.
    virtual KString GetDeviceID(MMDevice* device) = 0;
    // Interface variant: 0 pass-through, 1 or 2 the ASPI variant.
    virtual int GetMode() = 0;

    void Retain() { count_.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the driver when this was the last reference and returns 0;
    // otherwise returns the remaining count.
    int Release();
    int GetReferenceCount() const { return count_.load(std::memory_order_acquire); }

    CallBacks* GetCallBacks() const { return events_; }

protected:
    virtual ~Driver() = default;

    std::mutex tableMutex_;

private:
    std::atomic<int> count_{1};
    CallBacks* events_;
};

// The identity of the disc in a drive, to test later whether the drive still
// holds the same disc.
class IDiscID {
public:
    virtual bool Compare(const IDiscID* other) const = 0;
    virtual ~IDiscID() = default;
};

}  // namespace DrvLib
