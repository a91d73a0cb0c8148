/*
 * Maps logical block addresses onto two growable images: the head, counted from begin_, and the
 * tail, counted from end_. SetEnd fixes where the tail starts; until then the total size is
 * unknown. Reads and writes find their image through RangeOf.
 */
#include "filesystems/image/FileSysImage.h"

#include "foundation/KException.h"

namespace {

[[noreturn]] void ThrowOutOfRange()
{
    throw KException(Result::GeneralError, KString(u"Logical block address is out of range"));
}

}  // namespace

FileSysImage::FileSysImage() : head_(kSystemAreaSectors, 1), tail_(0, 1) {}

std::uint32_t FileSysImage::SectorCount() const
{
    if (end_ == kNotLaidOut)
        return kNotLaidOut;
    // The gap between head and tail counts too: begin_ 0, end_ 100 and 20 tail sectors give 120.
    return (end_ - begin_) + tail_.SectorCount();
}

void FileSysImage::WriteCopy(std::uint32_t lba, const std::uint8_t* bytes, bool overwrite)
{
    std::uint32_t index = 0;
    DiscImage& range = RangeOf(lba, index);
    range.WriteCopy(index, bytes, overwrite);
}

void FileSysImage::AttachSource(std::uint32_t lba, std::unique_ptr<ISectorSource> source)
{
    std::uint32_t index = 0;
    DiscImage& range = RangeOf(lba, index);
    range.AttachSource(index, std::move(source));
}

bool FileSysImage::Contains(std::uint32_t lba) const
{
    if (lba >= end_)
        return tail_.Contains(lba - end_);
    if (lba < begin_)
        return false;
    return head_.Contains(lba - begin_);
}

const DiscImage& FileSysImage::RangeOf(std::uint32_t lba, std::uint32_t& index) const
{
    if (lba >= end_) {
        index = lba - end_;
        return tail_;
    }
    if (lba < begin_)
        ThrowOutOfRange();
    // The index may lie past the head's current sectors; a write there grows the head.
    index = lba - begin_;
    return head_;
}

DiscImageSlot FileSysImage::SlotOf(std::uint32_t lba) const
{
    std::uint32_t index = 0;
    const DiscImage& range = RangeOf(lba, index);
    return {range, index};
}

void FileSysImage::SetEnd(std::uint32_t lba)
{
    // The tail can't start inside the head: with begin_ 0 and 50 head sectors, 50 is the lowest
    // end accepted.
    if (lba != kNotLaidOut && (lba < begin_ || lba - begin_ < head_.SectorCount()))
        ThrowOutOfRange();
    end_ = lba;
}

std::uint32_t FileSysImage::Reserve(DiscImage& range, std::uint32_t n)
{
    // An n of 0 never passes this test, so n - 1 can't wrap. The null write adds only holes.
    if (range.SectorCount() < n)
        range.Write(n - 1, nullptr, false);
    return range.SectorCount();
}

std::uint32_t FileSysImage::ReserveHead(std::uint32_t n) { return Reserve(head_, n); }

std::uint32_t FileSysImage::ReserveTail(std::uint32_t n) { return Reserve(tail_, n); }

void FileSysImage::Reset()
{
    begin_ = 0;
    end_ = kNotLaidOut;
    head_.Clear();
    tail_.Clear();
    items_.Clear();
}
