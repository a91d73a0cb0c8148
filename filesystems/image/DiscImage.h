// DiscImage: a growable array of sectors from index 0, holes included. The
// sectors are kept in blocks of kBlockSectors, made when a sector of them is
// first written: a run of sectors costs one allocation per block.
#pragma once

#include <bitset>
#include <memory>
#include <vector>

#include "filesystems/image/IImage.h"

class DiscImage : public IImage {
public:
    // initialCount null sectors; the array grows in steps of granularity.
    explicit DiscImage(std::uint32_t initialCount = 0, std::uint32_t granularity = 1);

    std::uint32_t StartLba() const override { return 0; }
    // Entries, holes included.
    std::uint32_t SectorCount() const override { return count_; }
    void WriteCopy(std::uint32_t index, const std::uint8_t* bytes, bool overwrite) override;
    bool Contains(std::uint32_t index) const override { return index < count_; }
    // Stays valid while the image keeps the sector (an overwrite changes the
    // bytes in place).
    std::uint8_t* GetSector(std::uint32_t index) const override;

    // Deletes every sector and empties the array.
    void Clear();

private:
    static constexpr std::uint32_t kBlockSectors = 32;
    struct Block {
        SectorData sectors[kBlockSectors];  // only those marked present hold bytes
        std::bitset<kBlockSectors> present;
    };

    std::vector<std::unique_ptr<Block>> blocks_;
    std::uint32_t count_ = 0;
    std::uint32_t granularity_;
};
