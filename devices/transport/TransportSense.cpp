#include "devices/transport/TransportSense.h"

#include <cstring>

namespace DrvLib {

void WriteTransportFailureSense(uint8_t* sense, size_t size, bool timedOut)
{
    if (sense == nullptr || size < 18)
        return;
    std::memset(sense, 0, size);
    sense[0] = 0x70;  // current error, fixed format
    sense[2] = kSyntheticSenseKey;
    sense[7] = 10;  // additional sense length
    sense[12] = kSyntheticSenseAsc;
    sense[13] = timedOut ? 0x01 : 0x00;
}

}  // namespace DrvLib
