// FileSysImage: the sector image of one data session: a head range of
// file-system sectors from the session's first LBA (begin), the file data as
// burn items behind it up to end, and a tail range of sectors from end on.
// Head and tail are addressed relative to their starts. While end is not set
// every LBA at or above begin belongs to the head.
#pragma once

#include <utility>

#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/DiscImage.h"
#include "formats/iso9660/ISOLayout.h"

class FileSysImage : public IImage {
public:
    // Sectors a fresh head holds (the system area of a session).
    static constexpr std::uint32_t kSystemAreaSectors = DrvLib::ISOLayout::kSystemAreaSectors;
    // The latest end of a session (one past its last sector): its end and its
    // sector count stay below the number that marks an image not laid out,
    // so that the last two sector addresses take no sector of it.
    static constexpr std::uint32_t kLastSessionEnd = kNotLaidOut - 1;

    FileSysImage();

    std::uint32_t StartLba() const override { return begin_; }
    // kNotLaidOut until end is set; then (end - begin) + tail sectors.
    std::uint32_t SectorCount() const override;
    // Below begin: KException Result::GeneralError (4) "Logical block address
    // is out of range".
    void WriteCopy(std::uint32_t lba, const std::uint8_t* bytes, bool overwrite) override;
    bool Contains(std::uint32_t lba) const override;
    // Below begin: KException Result::GeneralError (4) "Logical block address
    // is out of range" (for HasSector too).
    bool ReadSector(std::uint32_t lba, std::uint8_t* out) const override { return SlotOf(lba).Read(out); }
    bool HasSector(std::uint32_t lba) const override { return SlotOf(lba).IsPresent(); }

    // DiscImage::AttachSource in the head or tail at lba, as WriteCopy
    // places a sector there.
    void AttachSource(std::uint32_t lba, std::unique_ptr<ISectorSource> source);

    std::uint32_t GetBegin() const { return begin_; }
    // The session's first LBA; set before any sector is written.
    void SetBegin(std::uint32_t lba) { begin_ = lba; }
    std::uint32_t GetEnd() const { return end_; }
    // The LBA behind the file data, where the tail starts. KException
    // Result::GeneralError (4) "Logical block address is out of range" when it
    // would cut into the head's sectors (end below begin + head sectors).
    void SetEnd(std::uint32_t lba);

    // Grows the head (tail) to at least n entries; answers its entry count.
    std::uint32_t ReserveHead(std::uint32_t n);
    std::uint32_t ReserveTail(std::uint32_t n);
    std::uint32_t HeadSectorCount() const { return head_.SectorCount(); }
    std::uint32_t TailSectorCount() const { return tail_.SectorCount(); }
    const DiscImage& GetHead() const { return head_; }
    const DiscImage& GetTail() const { return tail_; }

    // Appends a file-data item (taken over) in burn order.
    void AddItem(IBurnItem* item) { items_.Append(item); }
    const BurnItemList& GetItems() const { return items_; }

    // begin 0, no end, empty head (no preset sectors) and tail, no items.
    void Reset();

private:
    static std::uint32_t Reserve(DiscImage& range, std::uint32_t n);
    // The head or tail holding lba, and lba's index in it; below begin:
    // KException Result::GeneralError (4).
    const DiscImage& RangeOf(std::uint32_t lba, std::uint32_t& index) const;
    DiscImage& RangeOf(std::uint32_t lba, std::uint32_t& index)
    {
        return const_cast<DiscImage&>(std::as_const(*this).RangeOf(lba, index));
    }
    // The sector at lba as RangeOf finds it.
    DiscImageSlot SlotOf(std::uint32_t lba) const;

    std::uint32_t begin_ = 0;
    std::uint32_t end_ = kNotLaidOut;
    BurnItemList items_;
    DiscImage head_;
    DiscImage tail_;
};
