// DiscImage: a growable array of sectors from index 0, holes included. A
// sector is kept without its trailing zero bytes, packed into chunks of
// storage the image allocates as it fills (a file entry that uses 200 bytes
// of its sector costs 200 bytes). The sectors' places are kept in blocks of
// kBlockSectors, made when a sector of them is first written, so that a run
// of holes costs nothing. A range may instead be backed by a sector source
// that makes its sectors when they are read.
#pragma once

#include <bitset>
#include <memory>
#include <vector>

#include "filesystems/image/IImage.h"
#include "filesystems/image/ISectorSource.h"

class DiscImage : public IImage {
public:
    // initialCount null sectors; the array grows in steps of granularity.
    explicit DiscImage(std::uint32_t initialCount = 0, std::uint32_t granularity = 1);

    std::uint32_t StartLba() const override { return 0; }
    // Entries, holes included.
    std::uint32_t SectorCount() const override { return count_; }
    void WriteCopy(std::uint32_t index, const std::uint8_t* bytes, bool overwrite) override;
    bool Contains(std::uint32_t index) const override { return index < count_; }
    // An index past the entries reads as a hole; a stored sector comes
    // before a source's.
    bool ReadSector(std::uint32_t index, std::uint8_t* out) const override;
    bool HasSector(std::uint32_t index) const override;
    // The source's sectors from first on (the array grows to hold them) are
    // present from now on, made by the source when they are read; a later
    // write to one of them is a conflict unless it overwrites (a sector so
    // written is read in place of the source's). KException
    // Result::GeneralError (4) "Sector allocation conflict" when one of them
    // is present already (the source is then deleted).
    void AttachSource(std::uint32_t first, std::unique_ptr<ISectorSource> source);

    // Deletes every sector and empties the array.
    void Clear();

private:
    static constexpr std::uint32_t kBlockSectors = 32;
    struct Block {
        std::uint8_t* bytes[kBlockSectors] = {};   // in a chunk; null when nothing is stored
        std::uint16_t length[kBlockSectors] = {};  // bytes stored: up to the last non-zero one
        std::bitset<kBlockSectors> present;
    };

    struct SourcedRange {
        std::uint32_t first;
        std::uint32_t count;
        std::unique_ptr<ISectorSource> source;
    };

    // Makes the array hold index.
    void Grow(std::uint32_t index);
    // The block of a stored sector, else null.
    const Block* PresentBlock(std::uint32_t index) const;
    // The source range holding index, else null.
    const SourcedRange* SourcedAt(std::uint32_t index) const;
    // Room for n bytes in the current chunk (a new one when they do not fit);
    // it stays until Clear.
    std::uint8_t* Store(std::uint32_t n);

    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<SourcedRange> sources_;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint8_t* free_ = nullptr;  // the unused end of the last chunk
    std::uint32_t freeBytes_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t granularity_;
};

// A sector of a DiscImage, as the images made of several of them find it.
struct DiscImageSlot {
    const DiscImage& image;
    std::uint32_t index;

    bool Read(std::uint8_t* out) const { return image.ReadSector(index, out); }
    bool IsPresent() const { return image.HasSector(index); }
};
