#include "filesystems/image/DiscImage.h"

#include <cstring>

#include "foundation/KException.h"

SectorPtr MakeSector()
{
    return std::make_unique<SectorData>();  // value-initialised: zeros
}

DiscImage::DiscImage(std::uint32_t initialCount, std::uint32_t granularity)
    : blocks_((std::uint64_t(initialCount) + kBlockSectors - 1) / kBlockSectors), count_(initialCount),
      granularity_(granularity == 0 ? 1 : granularity)
{
}

void DiscImage::WriteCopy(std::uint32_t index, const std::uint8_t* bytes, bool overwrite)
{
    if (index >= count_) {
        // Grow to index + 1 rounded up to the granularity (64-bit: never wraps).
        std::uint64_t count = (std::uint64_t(index) + granularity_) / granularity_ * granularity_;
        if (count > 0xFFFFFFFFu)
            count = 0xFFFFFFFFu;
        if (count <= index)
            throw KException(Result::GeneralError, KString(u"Logical block address is out of range"));
        blocks_.resize((count + kBlockSectors - 1) / kBlockSectors);
        count_ = static_cast<std::uint32_t>(count);
    }
    std::unique_ptr<Block>& block = blocks_[index / kBlockSectors];
    const std::uint32_t slot = index % kBlockSectors;
    if (block && block->present[slot] && !overwrite)
        throw KException(Result::GeneralError, KString(u"Sector allocation conflict"));
    if (bytes == nullptr) {
        if (block)
            block->present[slot] = false;
        return;
    }
    if (!block)
        block.reset(new Block);  // the sectors' bytes are written before they are read
    std::memcpy(block->sectors[slot].data(), bytes, kImageSectorSize);
    block->present[slot] = true;
}

std::uint8_t* DiscImage::GetSector(std::uint32_t index) const
{
    if (index >= count_)
        return nullptr;
    Block* block = blocks_[index / kBlockSectors].get();
    if (block == nullptr || !block->present[index % kBlockSectors])
        return nullptr;
    return block->sectors[index % kBlockSectors].data();
}

void DiscImage::Clear()
{
    std::vector<std::unique_ptr<Block>>().swap(blocks_);
    count_ = 0;
}
