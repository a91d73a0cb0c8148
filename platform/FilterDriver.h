// FilterDriver: the stand-in for the disc-access filter driver of the
// service "QlnFilter". Its one control request hands a volume's password to
// the library's own decoding reader (VolumePasswordReceiver), through which
// verification reads compressed and encrypted items back; there is no
// kernel driver on this platform.
//
// The password travels as bytes in memory only: the driver keeps no copy and
// never logs it. An empty request clears the volume's password. Volumes are
// the recorders' drive names ("D:", DriveLetters.h); dismounting and the
// remount query do nothing (nothing is ever unmounted by force).
#pragma once

#include "foundation/KString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Platform {

// The decoding reader's side. It copies what it needs; the caller wipes its
// own buffer after the call.
class VolumePasswordReceiver {
public:
    virtual ~VolumePasswordReceiver() = default;
    virtual void SetVolumePassword(const KString& volume, const uint8_t* bytes, size_t length) = 0;
    virtual void ClearVolumePassword(const KString& volume) = 0;
};

class FilterDriver {
public:
    static constexpr const char* kServiceName = "QlnFilter";
    // Device type 2111h, function 900h, buffered, any access.
    static constexpr uint32_t kSetPasswordCode = 0x21112400;

    // An open volume.
    struct Volume {
        KString name;  // "D:"
    };

    // The driver of this process (started by the service "QlnFilter").
    static FilterDriver& System();

    void Start();
    bool IsRunning();

    // The reader that receives passwords; null removes it. The receiver must
    // stay alive until it is removed.
    void SetReceiver(VolumePasswordReceiver* receiver);

    // Opens "X:"; null when no recorder has that letter.
    std::unique_ptr<Volume> OpenVolume(const KString& volume);
    // Volume dismount: nothing is unmounted; succeeds.
    bool Dismount(Volume& volume);
    // The root attribute query that remounts a volume: nothing to do.
    void QueryRootAttributes(const KString& volume);
    // A control request on an open volume. kSetPasswordCode with n bytes sets
    // the volume's password, with 0 bytes clears it. False when the driver is
    // not running, no reader is there or the code is unknown.
    bool DeviceControl(Volume& volume, uint32_t code, const uint8_t* input, size_t length);

private:
    std::mutex mutex_;
    bool running_ = false;
    VolumePasswordReceiver* receiver_ = nullptr;
};

}  // namespace Platform
