/*
 * Fills read buffers with whole zero sectors and counts them down until the run is used up.
 */
#include "engine/items/PregapItem.h"

#include <algorithm>
#include <cstring>

namespace Projects {

std::int32_t BlankReader::Read(void* buffer, std::uint32_t byteCount)
{
    if (sectorSize_ == 0)
        return 0;
    // The cap keeps the byte count within int32. With 2048-byte sectors a 5000-byte request gives
    // 2 sectors, 4096 bytes.
    const std::uint32_t k = std::min(left_, std::min(byteCount, 0x7FFFF800u) / sectorSize_);
    std::memset(buffer, 0, static_cast<std::size_t>(k) * sectorSize_);
    left_ -= k;
    return static_cast<std::int32_t>(k * sectorSize_);
}

}  // namespace Projects

IBurnItem* CreatePregapItem(std::uint32_t count, std::uint32_t sectorSize)
{
    return new Projects::PregapItem(count, sectorSize);
}
