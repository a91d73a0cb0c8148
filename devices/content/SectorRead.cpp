/*
 * Wraps the caller's buffer in a CommandBuffer sized from the sector count and sends one read
 * command to the device. Both readers pass the outcome through Completed, which zeroes what did
 * not arrive, so the buffer is defined even after a failure.
 */
#include "devices/content/SectorRead.h"

#include <algorithm>
#include <cstring>

#include "devices/recorder/MMDevice.h"
#include "formats/cd/SectorForms.h"

namespace DrvLib {

namespace {

constexpr std::uint32_t kDataSectorSize = 2048;
constexpr std::uint32_t kRawSectorSize = CdSector::kBytes;

// The bytes the drive did not send are zeros; true when it sent them all.
bool Completed(bool ok, const CommandBuffer& buffer, std::uint8_t* out)
{
    // A failed command counts as zero bytes, whatever was transferred, so the whole buffer is
    // cleared.
    const std::uint32_t got = ok ? std::min(buffer.transferred, buffer.length) : 0;
    if (got < buffer.length)
        std::memset(out + got, 0, buffer.length - got);
    return ok && got == buffer.length;
}

}  // namespace

bool ReadDataSectors(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint8_t* out)
{
    // The product is formed in 32 bits: 65535 sectors make 134,215,680 bytes, which fits.
    CommandBuffer buffer(out, std::uint32_t{count} * kDataSectorSize);
    return Completed(device.Read10(lba, count, &buffer), buffer, out);
}

bool ReadRawSectors(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint8_t* out)
{
    CommandBuffer buffer(out, std::uint32_t{count} * kRawSectorSize);
    return Completed(device.ReadCD(lba, count, kReadCdAllFields, 0, &buffer), buffer, out);
}

bool ReadSectorsOfSize(MMDevice& device, std::uint32_t lba, std::uint16_t count, std::uint32_t sectorSize,
                       std::uint8_t* out)
{
    return sectorSize == kRawSectorSize ? ReadRawSectors(device, lba, count, out)
                                        : ReadDataSectors(device, lba, count, out);
}

}  // namespace DrvLib
