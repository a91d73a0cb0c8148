#include "devices/recorder/MMDevice.h"

#include "devices/media/DiscIdentity.h"

namespace DrvLib {

// The identity of a disc comes from its media information; image recorders
// and decorators override this.
IDiscID* MMDevice::CreateDiscID() { return DrvLib::CreateDiscID(*this); }

void MMDevice::SetCloseAfterEachCommand(bool) {}

bool MMDevice::StartStopUnit(bool) { return true; }

bool MMDevice::Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool, bool)
{
    return Write10(lba, static_cast<uint16_t>(count), buffer);
}

}  // namespace DrvLib
