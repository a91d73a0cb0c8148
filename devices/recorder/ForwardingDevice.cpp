/*
 * Gives the wrapper its constructor, which hands the wrapped recorder to inner_.
 */
#include "devices/recorder/ForwardingDevice.h"

namespace DrvLib {

ForwardingDevice::ForwardingDevice(MMDevice* inner) : inner_(inner) {}

ForwardingDevice::~ForwardingDevice() = default;

}  // namespace DrvLib
