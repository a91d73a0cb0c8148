// Feeds sense data as a drive or host adapter returns it to the conversion
// into fixed format: it must never write past its buffer, and the fixed form
// it produces must say what the input said.
#include "platform/SenseFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t fixed[32];
    const size_t n = Platform::ToFixedSense(data, size, fixed, sizeof(fixed));
    if (n > sizeof(fixed))
        __builtin_trap();
    if (n != 0 && size > 3 && (data[0] & 0x7F) >= 0x72) {
        // Key, ASC and ASCQ of descriptor-format sense keep their values.
        if ((fixed[2] & 0x0F) != (data[1] & 0x0F) || fixed[12] != data[2] || fixed[13] != data[3])
            __builtin_trap();
    }
    return 0;
}
