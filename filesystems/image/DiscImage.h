// DiscImage: a growable array of sectors from index 0, holes included. A
// sector is kept without its trailing zero bytes, packed into chunks of
// storage the image allocates as it fills (a file entry that uses 200 bytes
// of its sector costs 200 bytes). The sectors' places are kept in blocks of
// kBlockSectors, made when a sector of them is first written, so that a run
// of holes costs nothing.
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
    // An index past the entries reads as a hole.
    bool ReadSector(std::uint32_t index, std::uint8_t* out) const override;
    bool HasSector(std::uint32_t index) const override;

    // Deletes every sector and empties the array.
    void Clear();

private:
    static constexpr std::uint32_t kBlockSectors = 32;
    struct Block {
        std::uint8_t* bytes[kBlockSectors] = {};   // in a chunk; null when nothing is stored
        std::uint16_t length[kBlockSectors] = {};  // bytes stored: up to the last non-zero one
        std::bitset<kBlockSectors> present;
    };

    // The block of a present sector, else null.
    const Block* PresentBlock(std::uint32_t index) const;
    // Room for n bytes in the current chunk (a new one when they do not fit);
    // it stays until Clear.
    std::uint8_t* Store(std::uint32_t n);

    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint8_t* free_ = nullptr;  // the unused end of the last chunk
    std::uint32_t freeBytes_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t granularity_;
};
