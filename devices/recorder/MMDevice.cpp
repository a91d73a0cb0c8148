#include "devices/recorder/MMDevice.h"

namespace DrvLib {

// The identity of a disc is built from the media information, which sits
// above this interface; a recorder that can give one overrides this.
IDiscID* MMDevice::CreateDiscID() { return nullptr; }

void MMDevice::SetCloseAfterEachCommand(bool) {}

bool MMDevice::StartStopUnit(bool) { return true; }

bool MMDevice::Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool, bool) {
    return Write10(lba, static_cast<uint16_t>(count), buffer);
}

}  // namespace DrvLib
