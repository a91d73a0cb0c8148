/*
 * Keeps a disc-wide map of sectors as a vector of parts sorted by start, and serves sectors and
 * burn items from it. Writing, reading and placing items locate their spot through one binary
 * search, FindPart, whose index is also the insertion point that keeps the order. Written sectors
 * gather in chunk-sized runs, while a placed item occupies its range whole and refuses sector
 * access. Items made from a run point into that run's image, so the part must outlive them.
 */
#include "filesystems/image/FileSysImage2.h"

#include <algorithm>

#include "filesystems/image/FileSysItem2.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"

namespace {

[[noreturn]] void Fail(const char16_t* text) { throw KException(Result::GeneralError, KString(text)); }

}  // namespace

// The size is asked of item_ because the parameter is empty after the move; this relies on item_
// being declared before count_.
FileSysImage2::ItemPart::ItemPart(std::uint32_t start, std::unique_ptr<IBurnItem> item)
    : ImagePart(start), item_(std::move(item)), count_(item_->GetSectorCount())
{
}

IBurnItem* FileSysImage2::ItemPart::MakeItem(std::uint32_t lba, std::uint32_t count)
{
    if (lba != GetStart() || count != count_)
        Fail(u"");
    return item_->Clone();
}

FileSysImage2::SectorsPart::SectorsPart(std::uint32_t start, std::uint32_t count) : ImagePart(start), image_(count, 1)
{
}

IBurnItem* FileSysImage2::SectorsPart::MakeItem(std::uint32_t lba, std::uint32_t count)
{
    // The sum is 64-bit so that a range reaching past the last LBA cannot wrap to a small number
    // and pass.
    if (lba < GetStart() || std::uint64_t(lba) + count > GetEnd())
        Fail(u"");
    // The run's image counts from 0: LBA 1010 in a run starting at 1000 becomes sector 10.
    return CreateFileSysItem2(&image_, static_cast<std::int32_t>(lba - GetStart()), count);
}

// A chunk of 0 would make WriteCopy divide by zero when it rounds the LBA down.
FileSysImage2::FileSysImage2(std::uint32_t chunk) : chunk_(chunk == 0 ? 1 : chunk) {}

std::size_t FileSysImage2::FindPart(std::uint32_t lba) const
{
    // Searching by end works because ends rise with starts. With parts [0, 32) and [64, 96), LBA
    // 40 answers 1, the part behind the gap, so a caller must still compare the start to know
    // whether the LBA is inside.
    auto it = std::upper_bound(
            parts_.begin(), parts_.end(), std::uint64_t(lba),
            [](std::uint64_t value, const std::unique_ptr<ImagePart>& part) { return value < part->GetEnd(); });
    return static_cast<std::size_t>(it - parts_.begin());
}

bool FileSysImage2::Contains(std::uint32_t lba) const
{
    std::size_t i = FindPart(lba);
    return i < parts_.size() && parts_[i]->GetStart() <= lba;
}

void FileSysImage2::WriteCopy(std::uint32_t lba, const std::uint8_t* bytes, bool overwrite)
{
    std::size_t i = FindPart(lba);
    if (i < parts_.size() && parts_[i]->GetStart() <= lba) {
        auto* run = dynamic_cast<SectorsPart*>(parts_[i].get());
        if (run == nullptr)
            Fail(u"FileSysImage2::Write : invalid part type");
        run->GetImage().WriteCopy(lba - run->GetStart(), bytes, overwrite);
        return;
    }
    // A new run from lba rounded down to the chunk, clipped to the gap between
    // the neighbouring parts so that parts never overlap.
    std::uint64_t start = lba - lba % chunk_;
    std::uint64_t end = start + chunk_;
    // With chunk 32, LBA 40 asks for [32, 64); a part ending at 36 makes that [36, 64), and the
    // sector lands at index 4.
    if (i > 0)
        start = std::max(start, parts_[i - 1]->GetEnd());
    if (i < parts_.size())
        end = std::min<std::uint64_t>(end, parts_[i]->GetStart());
    end = std::min<std::uint64_t>(end, 0x100000000ull);
    auto run =
            std::make_unique<SectorsPart>(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
    // The sector is stored before the run joins parts_, so a throw here leaves the image
    // unchanged.
    run->GetImage().WriteCopy(static_cast<std::uint32_t>(lba - start), bytes, overwrite);
    parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(i), std::move(run));
}

DiscImageSlot FileSysImage2::RunOf(std::uint32_t lba) const
{
    std::size_t i = FindPart(lba);
    if (i >= parts_.size())
        Fail(u"FileSysImage2::Read : lba out of range");
    auto* run = dynamic_cast<const SectorsPart*>(parts_[i].get());
    if (run == nullptr)
        Fail(u"FileSysImage2::Read : lba points to invalid item");
    // An lba in the gap before the run gives an index past its sectors: a hole.
    return {run->GetImage(), lba - run->GetStart()};
}

void FileSysImage2::AddItemPart(std::uint32_t lba, IBurnItem* item)
{
    // Ownership is taken before the checks, so a refused item is deleted when Fail throws.
    std::unique_ptr<IBurnItem> owned(item);
    if (!owned)
        Fail(u"FileSysImage2::Write : allocation conflict");
    std::uint32_t count = owned->GetSectorCount();
    std::size_t i = FindPart(lba);
    // Parts ending at or below lba are already ruled out, so only the next one can overlap. An
    // item of 0 sectors is tested as if it had one, which keeps it out of the inside and off the
    // first sector of another part.
    bool conflict =
            count == IBurnItem::kUnknownSectorCount || std::uint64_t(lba) + count > 0x100000000ull ||
            (i < parts_.size() && parts_[i]->GetStart() < std::uint64_t(lba) + std::max<std::uint32_t>(count, 1));
    if (conflict) {
        KLogger::Instance()->LogFormat(LogLevel::Normal, "Image part at %u of %u sectors overlaps another part", lba,
                                       count);
        Fail(u"FileSysImage2::Write : allocation conflict");
    }
    parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(i), std::make_unique<ItemPart>(lba, std::move(owned)));
}
