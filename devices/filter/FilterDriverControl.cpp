/*
 * Starts the filter driver's service through the service manager and sends volume passwords to the
 * driver as control requests. Start remembers success in an atomic flag; the password methods do
 * not consult it, so the caller has to start the service first. Both password methods use the same
 * control code, with the password's bytes to set it and with no bytes to clear it.
 */
#include "devices/filter/FilterDriverControl.h"

#include "foundation/Utf8Codec.h"
#include "platform/FilterDriver.h"
#include "platform/ServiceManager.h"

#include <string.h>

#include <vector>

namespace {

// The UTF-8 bytes of text; false for text with an unpaired surrogate, which
// has none.
bool ToUtf8Bytes(const KString& text, std::vector<uint8_t>* bytes)
{
    const std::u16string_view units = text.View();
    if (!IsWellFormedUtf16(units))
        return false;
    // Sized in full before converting, because a vector that grows leaves its old bytes behind in
    // released memory, where WipedBytes cannot reach them.
    bytes->resize(Utf8Length(units.data(), units.size()));
    bytes->resize(Utf16ToUtf8(reinterpret_cast<char*>(bytes->data()), units.data(), units.size()));
    return true;
}

// Holds secret bytes and wipes them on every way out.
struct WipedBytes {
    std::vector<uint8_t> bytes;
    ~WipedBytes()
    {
        // explicit_bzero is not optimized away, as a memset of a buffer about to be freed may be.
        if (!bytes.empty())
            explicit_bzero(bytes.data(), bytes.size());
    }
};

}  // namespace

FilterDriverControl& FilterDriverControl::Instance()
{
    // Never destroyed: a job may use it while the process exits.
    static FilterDriverControl* control =
            new FilterDriverControl(Platform::ServiceManager::System(), Platform::FilterDriver::System());
    return *control;
}

FilterDriverControl::FilterDriverControl(Platform::ServiceManager& services, Platform::FilterDriver& driver)
    : services_(services), driver_(driver)
{
}

bool FilterDriverControl::Start()
{
    if (started_.load())
        return true;
    // Connecting and starting is all the control needs.
    auto manager = services_.OpenManager(Platform::ServiceManager::kManagerConnect);
    if (!manager)
        return false;
    auto service = services_.OpenService(*manager, KString(Platform::FilterDriver::kServiceName),
                                         Platform::ServiceManager::kServiceStart);
    if (!service)
        return false;
    const int result = services_.StartService(*service);
    // Two threads may both get here before the flag is set; the later one is told the service
    // already runs, which counts as success.
    if (result != Platform::ServiceManager::kSuccess && result != Platform::ServiceManager::kServiceAlreadyRunning)
        return false;
    started_.store(true);
    return true;
}

bool FilterDriverControl::SetVolumePassword(const KString& volume, const KString& password)
{
    WipedBytes secret;
    // An empty buffer must not go on to the driver: a request without bytes is what
    // ClearVolumePassword sends.
    if (password.IsEmpty() || !ToUtf8Bytes(password, &secret.bytes) || secret.bytes.empty())
        return false;
    auto handle = driver_.OpenVolume(volume);
    if (!handle)
        return false;
    driver_.Dismount(*handle);
    // The first handle serves only the dismount and is released before the volume is opened again;
    // the password goes through the new one.
    handle.reset();
    handle = driver_.OpenVolume(volume);
    if (!handle)
        return false;
    driver_.QueryRootAttributes(volume + "\\");
    driver_.DeviceControl(*handle, Platform::FilterDriver::kSetPasswordCode, secret.bytes.data(), secret.bytes.size());
    return true;
}

bool FilterDriverControl::ClearVolumePassword(const KString& volume)
{
    auto handle = driver_.OpenVolume(volume);
    if (!handle)
        return false;
    return driver_.DeviceControl(*handle, Platform::FilterDriver::kSetPasswordCode, nullptr, 0);
}
