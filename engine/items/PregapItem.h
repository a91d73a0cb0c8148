// PregapItem: a run of zero sectors of a given size (the pregap of a track,
// empty sectors of a layout), read through a BlankReader.
#pragma once

#include <cstdint>

#include "filesystems/image/IBurnItem.h"

namespace Projects {

class BlankReader : public IReader {
public:
    BlankReader(std::uint32_t sectorSize, std::uint32_t count) : sectorSize_(sectorSize), left_(count) {}

    // Whole zero sectors, as many as fit and are left.
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return sectorSize_; }

private:
    std::uint32_t sectorSize_;
    std::uint32_t left_;
};

class PregapItem : public IBurnItem {
public:
    PregapItem(std::uint32_t count, std::uint32_t sectorSize) : count_(count), sectorSize_(sectorSize) {}

    IReader* CreateReader(std::int32_t) override { return new BlankReader(sectorSize_, count_); }
    std::uint32_t GetSectorCount() override { return count_; }
    KString GetName() override { return KString(u"pregap"); }

private:
    std::uint32_t count_;
    std::uint32_t sectorSize_;
};

}  // namespace Projects

IBurnItem* CreatePregapItem(std::uint32_t count, std::uint32_t sectorSize);
