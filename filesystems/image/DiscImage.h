// DiscImage: a growable array of owned sectors from index 0.
#pragma once

#include <vector>

#include "filesystems/image/IImage.h"

class DiscImage : public IImage {
public:
    // initialCount null sectors; the array grows in steps of granularity.
    explicit DiscImage(std::uint32_t initialCount = 0, std::uint32_t granularity = 1);

    std::uint32_t StartLba() const override { return 0; }
    // Entries, holes included.
    std::uint32_t SectorCount() const override { return static_cast<std::uint32_t>(sectors_.size()); }
    void Write(std::uint32_t index, SectorPtr sector, bool overwrite) override;
    bool Contains(std::uint32_t index) const override { return index < sectors_.size(); }
    std::uint8_t* GetSector(std::uint32_t index) const override;

    // Deletes every sector and empties the array.
    void Clear();

private:
    std::vector<SectorPtr> sectors_;
    std::uint32_t granularity_;
};
