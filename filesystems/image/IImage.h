// IImage: a sector image, the in-memory form of a data session before it is
// written: a map from logical block address (LBA) to 2048-byte sectors. File
// contents never enter it; they stay burn items. A missing sector (hole) is
// legal everywhere and reads as 2048 zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

constexpr std::uint32_t kImageSectorSize = 2048;

// Sectors the data of a file of size bytes takes in a layout: an empty file
// still takes one, so that every file has an address of its own.
constexpr std::uint64_t FileDataSectors(std::uint64_t size)
{
    return size == 0 ? 1 : (size + kImageSectorSize - 1) / kImageSectorSize;
}

// Sectors of size bytes.
constexpr std::uint64_t ImageSectorsOf(std::uint64_t size) { return (size + kImageSectorSize - 1) / kImageSectorSize; }

using SectorData = std::array<std::uint8_t, kImageSectorSize>;
// A sector buffer of its own (IImage::Write copies it).
using SectorPtr = std::unique_ptr<SectorData>;

// A new zeroed sector buffer.
SectorPtr MakeSector();

class IImage {
public:
    // LBA of the image's first sector.
    virtual std::uint32_t StartLba() const = 0;
    // Sectors from StartLba to the end of the image; kNotLaidOut while a
    // FileSysImage has no end yet.
    virtual std::uint32_t SectorCount() const = 0;
    // Stores a copy of the kImageSectorSize bytes at bytes (null: a hole) at
    // lba. An occupied slot is replaced only with overwrite; otherwise
    // KException Result::GeneralError (4) "Sector allocation conflict". The
    // image is unchanged when WriteCopy throws.
    virtual void WriteCopy(std::uint32_t lba, const std::uint8_t* bytes, bool overwrite) = 0;
    // WriteCopy of sector's bytes (null: a hole).
    void Write(std::uint32_t lba, SectorPtr sector, bool overwrite)
    {
        WriteCopy(lba, sector ? sector->data() : nullptr, overwrite);
    }
    // Whether lba lies inside the image's present extent.
    virtual bool Contains(std::uint32_t lba) const = 0;
    // Copies the sector at lba into out (kImageSectorSize bytes) and answers
    // true; a hole answers false with out zeroed.
    virtual bool ReadSector(std::uint32_t lba, std::uint8_t* out) const = 0;
    // Whether a sector is stored at lba (false for a hole).
    virtual bool HasSector(std::uint32_t lba) const = 0;
    virtual ~IImage() = default;

    static constexpr std::uint32_t kNotLaidOut = 0xFFFFFFFFu;
};
