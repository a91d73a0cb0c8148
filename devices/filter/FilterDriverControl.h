// FilterDriverControl: the library's one handle on the disc-access filter
// driver of the service "QlnFilter": it starts the service and hands a
// volume its password, so that verification can read the compressed and
// encrypted items of a disc back (through the library's own decoding reader,
// platform/FilterDriver.h).
//
// The password is turned into its UTF-8 bytes in a buffer that is wiped
// after the request; it is never logged. An empty password, or one that has
// no UTF-8 form, is refused. ClearVolumePassword ends its use when
// verification ends. Failures are a false result; nothing is logged here.
#pragma once

#include "foundation/KString.h"

#include <atomic>

namespace Platform {
class FilterDriver;
class ServiceManager;
}  // namespace Platform

class FilterDriverControl {
public:
    // The process-wide instance, over the platform's service manager and driver.
    static FilterDriverControl& Instance();

    FilterDriverControl(Platform::ServiceManager& services, Platform::FilterDriver& driver);

    bool IsStarted() const { return started_.load(); }
    // Starts the service (already running counts as started); true at once
    // once it was started.
    bool Start();
    // volume: a drive path such as "D:".
    bool SetVolumePassword(const KString& volume, const KString& password);
    bool ClearVolumePassword(const KString& volume);

private:
    Platform::ServiceManager& services_;
    Platform::FilterDriver& driver_;
    std::atomic<bool> started_{false};
};
