/*
 * Reads a run of sectors from a source device and presents it as a burn item. The item keeps just
 * the parameters of the run; each CreateReader call builds a new KDiscReader from them, and its
 * Read splits the caller's buffer into device requests.
 */
#include "engine/items/DiscReaderItem.h"

#include <algorithm>

#include "foundation/KException.h"

namespace Projects {

namespace {

DrvLib::MMDevice* CheckedSource(DrvLib::MMDevice* source, std::int32_t firstAddress)
{
    // Tested while the arguments of reader_ are evaluated, so a negative address throws before the
    // cast to unsigned could pass it on as a huge sector number.
    if (firstAddress < 0)
        throw KException(Result::GeneralError, KString(u"Invalid number of sectors"));
    return source;
}

}  // namespace

KDiscReader::KDiscReader(DrvLib::MMDevice* source, std::int32_t firstAddress, std::uint32_t count,
                         std::uint32_t sectorSize, const DrvLib::DiscReaderOptions& options)
    : sectorSize_(sectorSize), reader_(CheckedSource(source, firstAddress), static_cast<std::uint32_t>(firstAddress),
                                       count, sectorSize, &options, nullptr)
{
}

std::int32_t KDiscReader::Read(void* buffer, std::uint32_t byteCount)
{
    if (sectorSize_ == 0 || reader_.GetSectorsPerRequest() == 0)
        return -1;
    // Rounds down to whole sectors: 5000 bytes at 2048 per sector give k = 2 and a result of 4096.
    // The clamp keeps the byte count within the signed return type.
    const std::uint32_t k = std::min<std::uint32_t>(byteCount, 0x7FFFFFFF) / sectorSize_;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < k) {
        // With 32 sectors per request, k = 70 is read as 32, 32 and 6.
        const auto run = static_cast<std::uint16_t>(std::min<std::uint32_t>(k - done, reader_.GetSectorsPerRequest()));
        std::uint32_t delivered = 0;
        const bool ok = reader_.Read(DrvLib::CommandBuffer(out + std::size_t(done) * sectorSize_, run * sectorSize_),
                                     run, delivered);
        if (!ok)
            return done > 0 ? static_cast<std::int32_t>(done * sectorSize_) : -1;
        done += delivered;
        if (delivered < run)
            break;  // the run ended or a sector stayed unreadable
    }
    return static_cast<std::int32_t>(done * sectorSize_);
}

IReader* DiscReaderItem::CreateReader(std::int32_t)
{
    return new KDiscReader(source_, first_, count_, sectorSize_, options_);
}

}  // namespace Projects

IBurnItem* CreateDiscReaderItem(const KString& name, DrvLib::MMDevice* source, std::int32_t firstAddress,
                                std::uint32_t count, std::uint32_t sectorSize, const DrvLib::DiscReaderOptions& options)
{
    return new Projects::DiscReaderItem(name, source, firstAddress, count, sectorSize, options);
}
