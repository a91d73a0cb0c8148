#include "devices/content/SectorRead.h"

#include <algorithm>
#include <cstring>

#include "devices/content/ISOLayout.h"
#include "devices/recorder/MMDevice.h"

namespace DrvLib {

bool ReadDataSectors(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint8_t* out)
{
    const std::uint32_t bytes = std::uint32_t{count} * ISOLayout::kSectorSize;
    CommandBuffer buffer(out, bytes);
    const bool ok = device.Read10(lba, count, &buffer);
    const std::uint32_t got = ok ? std::min(buffer.transferred, bytes) : 0;
    if (got < bytes)
        std::memset(out + got, 0, bytes - got);
    return ok && got == bytes;
}

}  // namespace DrvLib
