#include "filesystems/image/DiscImage.h"

#include "foundation/KException.h"

SectorPtr MakeSector()
{
    return std::make_unique<SectorData>();  // value-initialised: zeros
}

DiscImage::DiscImage(std::uint32_t initialCount, std::uint32_t granularity)
    : sectors_(initialCount), granularity_(granularity == 0 ? 1 : granularity)
{
}

void DiscImage::Write(std::uint32_t index, SectorPtr sector, bool overwrite)
{
    if (index < sectors_.size()) {
        if (sectors_[index] && !overwrite)
            throw KException(Result::GeneralError, KString(u"Sector allocation conflict"));
        sectors_[index] = std::move(sector);
        return;
    }
    // Grow to index + 1 rounded up to the granularity (64-bit: never wraps).
    std::uint64_t count = (std::uint64_t(index) + granularity_) / granularity_ * granularity_;
    if (count > 0xFFFFFFFFu)
        count = 0xFFFFFFFFu;
    if (count <= index)
        throw KException(Result::GeneralError, KString(u"Logical block address is out of range"));
    sectors_.resize(count);
    sectors_[index] = std::move(sector);
}

std::uint8_t* DiscImage::GetSector(std::uint32_t index) const
{
    if (index >= sectors_.size() || !sectors_[index])
        return nullptr;
    return sectors_[index]->data();
}

void DiscImage::Clear() { std::vector<SectorPtr>().swap(sectors_); }
