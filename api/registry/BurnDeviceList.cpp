/*
 * Holds distinct device numbers and, while the disabled flag is set, turns media change
 * notification off for numbers added and back on for numbers removed.
 */
#include "api/registry/BurnDeviceList.h"

#include <algorithm>
#include <memory>

#include "api/registry/DeviceManager.h"
#include "devices/recorder/MMDevice.h"

namespace NewSDK {

bool BurnDeviceList::Add(int number)
{
    if (Contains(number))
        return true;
    numbers_.push_back(number);
    // The number stays listed even when the switch fails, so false does not mean it was rejected.
    return notificationDisabled_ ? SwitchNotification(number, false) : true;
}

bool BurnDeviceList::Remove(int number)
{
    auto found = std::find(numbers_.begin(), numbers_.end(), number);
    if (found == numbers_.end())
        return true;
    const bool switched = notificationDisabled_ ? SwitchNotification(number, true) : true;
    numbers_.erase(found);
    return switched;
}

bool BurnDeviceList::Clear()
{
    // Must come before the clear, since SwitchAll walks numbers_.
    const bool switched = notificationDisabled_ ? SwitchAll(true) : true;
    numbers_.clear();
    return switched;
}

bool BurnDeviceList::Contains(int number) const
{
    return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
}

bool BurnDeviceList::SetNotificationDisabled(bool disabled)
{
    if (disabled == notificationDisabled_)
        return true;
    notificationDisabled_ = disabled;
    return SwitchAll(!disabled);
}

bool BurnDeviceList::SwitchNotification(int number, bool enable)
{
    std::unique_ptr<DrvLib::MMDevice> device(registry_->OpenDeviceByNumber(number));
    // A null device counts as a failed switch.
    return device != nullptr && device->EnableMediaChangeNotification(enable);
}

bool BurnDeviceList::SwitchAll(bool enable)
{
    bool all = true;
    // The call stands left of && so that one failure does not keep later devices from being
    // switched; an empty list yields true.
    for (int number : numbers_)
        all = SwitchNotification(number, enable) && all;
    return all;
}

}  // namespace NewSDK
