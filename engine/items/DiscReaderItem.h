// DiscReaderItem: a run of sectors read from a disc in another recorder (a
// disc copy), delivered through a KDiscReader over a DrvLib::DiscReader.
#pragma once

#include <cstdint>

#include "devices/reader/DiscReader.h"
#include "filesystems/image/IBurnItem.h"

namespace Projects {

class KDiscReader : public IReader {
public:
    // Throws KException Result::GeneralError (4) as DrvLib::DiscReader does
    // for a bad device or run.
    KDiscReader(DrvLib::MMDevice* source, std::int32_t firstAddress, std::uint32_t count, std::uint32_t sectorSize,
                const DrvLib::DiscReaderOptions& options);

    // Whole sectors, read in requests of at most 64 KB. A failed request ends
    // the call with the sectors read before it, or -1 when there were none.
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return sectorSize_; }

private:
    std::uint32_t sectorSize_;
    DrvLib::DiscReader reader_;
};

class DiscReaderItem : public IBurnItem {
public:
    DiscReaderItem(const KString& name, DrvLib::MMDevice* source, std::int32_t firstAddress, std::uint32_t count,
                   std::uint32_t sectorSize, const DrvLib::DiscReaderOptions& options)
        : name_(name), source_(source), first_(firstAddress), count_(count), sectorSize_(sectorSize), options_(options)
    {
    }

    IReader* CreateReader(std::int32_t) override;
    std::uint32_t GetSectorCount() override { return count_; }
    KString GetName() override { return name_; }

private:
    KString name_;
    DrvLib::MMDevice* source_;  // not owned
    std::int32_t first_;
    std::uint32_t count_;
    std::uint32_t sectorSize_;
    DrvLib::DiscReaderOptions options_;
};

}  // namespace Projects

IBurnItem* CreateDiscReaderItem(const KString& name, DrvLib::MMDevice* source, std::int32_t firstAddress,
                                std::uint32_t count, std::uint32_t sectorSize,
                                const DrvLib::DiscReaderOptions& options);
