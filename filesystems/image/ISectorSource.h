// ISectorSource: makes the sectors of a range of a sector image when they are
// read, so that the image need not store them (DiscImage::AttachSource). What
// it answers must not change while the image holds it.
#pragma once

#include <cstdint>

class ISectorSource {
public:
    virtual ~ISectorSource() = default;
    // Sectors of the range.
    virtual std::uint32_t SectorCount() const = 0;
    // Writes the sector at index (from the range's first sector) to out,
    // kImageSectorSize bytes. May be called from any thread; may throw
    // KException when the sector cannot be made.
    virtual void ReadSector(std::uint32_t index, std::uint8_t* out) = 0;
};
