// BurnDeviceList: the device numbers the host chose for writing, in the
// order added, no number twice, and the media-change-notification switch.
// While the switch is on, every device in the list has its media change
// notification switched off; a device leaving the list gets it back.
//
// Guarded by the recorder registry's lock (DeviceManager); not thread-safe
// on its own.
#pragma once

#include <cstddef>
#include <vector>

namespace NewSDK {

class DeviceManager;

class BurnDeviceList {
public:
    explicit BurnDeviceList(DeviceManager* registry) : registry_(registry) {}

    // Appends number unless present (then switches its notification off when
    // the switch is on); false when that switching failed.
    bool Add(int number);
    // Takes number out (switching its notification back on first when the
    // switch is on); true when it was not in the list.
    bool Remove(int number);
    // Empties the list, switching the notification back on for each device
    // first when the switch is on. True when every device succeeded.
    bool Clear();

    bool Contains(int number) const;
    int GetCount() const { return static_cast<int>(numbers_.size()); }
    // The number at position (0 to GetCount() - 1).
    int At(int position) const { return numbers_[static_cast<std::size_t>(position)]; }
    const std::vector<int>& GetNumbers() const { return numbers_; }

    bool IsNotificationDisabled() const { return notificationDisabled_; }
    // Stores the switch; when it changes, switches the notification of every
    // device in the list to the opposite of it. True when every device succeeded.
    bool SetNotificationDisabled(bool disabled);

private:
    bool SwitchNotification(int number, bool enable);
    bool SwitchAll(bool enable);

    DeviceManager* registry_;
    std::vector<int> numbers_;
    bool notificationDisabled_ = false;
};

}  // namespace NewSDK
