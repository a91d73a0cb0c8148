// FileSysImage2: a sparse image over a whole disc, made of parts that never
// overlap, kept sorted by start LBA: runs of sectors written by the builders
// and burn items placed at fixed LBAs (pseudo-overwrite BD-R).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "filesystems/image/DiscImage.h"
#include "filesystems/image/IBurnItem.h"

class FileSysImage2 : public IImage {
public:
    class ImagePart {
    public:
        explicit ImagePart(std::uint32_t start) : start_(start) {}
        virtual ~ImagePart() = default;

        // A new burn item over [lba, lba + count) of the part; KException
        // Result::GeneralError (4) with an empty text for a range the part
        // cannot serve.
        virtual IBurnItem* MakeItem(std::uint32_t lba, std::uint32_t count) = 0;
        virtual std::uint32_t SectorCount() const = 0;

        std::uint32_t GetStart() const { return start_; }
        // First LBA behind the part (64-bit: never wraps).
        std::uint64_t GetEnd() const { return std::uint64_t(start_) + SectorCount(); }

    private:
        std::uint32_t start_;
    };

    // One burn item at a fixed LBA; the part owns the item. MakeItem serves
    // only the whole item (a clone of it).
    class ItemPart : public ImagePart {
    public:
        ItemPart(std::uint32_t start, std::unique_ptr<IBurnItem> item);
        IBurnItem* MakeItem(std::uint32_t lba, std::uint32_t count) override;
        std::uint32_t SectorCount() const override { return count_; }
        IBurnItem* GetItem() const { return item_.get(); }

    private:
        std::unique_ptr<IBurnItem> item_;
        std::uint32_t count_;
    };

    // A run of sectors; MakeItem serves any sub-range as a file-system item.
    class SectorsPart : public ImagePart {
    public:
        SectorsPart(std::uint32_t start, std::uint32_t count);
        IBurnItem* MakeItem(std::uint32_t lba, std::uint32_t count) override;
        std::uint32_t SectorCount() const override { return image_.SectorCount(); }
        DiscImage& GetImage() { return image_; }
        const DiscImage& GetImage() const { return image_; }

    private:
        DiscImage image_;
    };

    // New runs of sectors span chunk sectors from an LBA aligned to chunk
    // (clipped where a neighbouring part begins or ends).
    explicit FileSysImage2(std::uint32_t chunk);

    std::uint32_t StartLba() const override { return 0; }
    std::uint32_t SectorCount() const override { return sectorCount_; }
    // Set by the owner (for instance to the medium's capacity).
    void SetSectorCount(std::uint32_t count) { sectorCount_ = count; }
    // Into the run holding lba, or into a new run; inside an item part:
    // KException Result::GeneralError (4) "FileSysImage2::Write : invalid part
    // type".
    void WriteCopy(std::uint32_t lba, const std::uint8_t* bytes, bool overwrite) override;
    bool Contains(std::uint32_t lba) const override;
    // KException Result::GeneralError (4) "FileSysImage2::Read : lba out of
    // range" when no part ends above lba, "FileSysImage2::Read : lba points to
    // invalid item" when the next part is an item part (for HasSector too).
    bool ReadSector(std::uint32_t lba, std::uint8_t* out) const override { return RunOf(lba).Read(out); }
    bool HasSector(std::uint32_t lba) const override { return RunOf(lba).IsPresent(); }

    // Places item (taken over in every case) at lba. KException
    // Result::GeneralError (4) "FileSysImage2::Write : allocation conflict"
    // when its sectors would overlap a part, or when it cannot tell its size.
    void AddItemPart(std::uint32_t lba, IBurnItem* item);
    // Deletes every part.
    void Clear() { parts_.clear(); }
    const std::vector<std::unique_ptr<ImagePart>>& GetParts() const { return parts_; }

private:
    // Index of the first part whose end lies above lba (parts_.size() when none).
    std::size_t FindPart(std::uint32_t lba) const;
    // The sector of the run serving lba; the failures of ReadSector.
    DiscImageSlot RunOf(std::uint32_t lba) const;

    std::vector<std::unique_ptr<ImagePart>> parts_;
    std::uint32_t sectorCount_ = 0;
    std::uint32_t chunk_;
};
