/*
 * Stores sectors sparsely: WriteCopy grows the array, trims a sector's trailing zeros and packs
 * the rest into chunk storage, while the slot in its block records where the bytes lie and how
 * many there are. ReadSector pads them with zeros again, or asks an attached source where nothing
 * is stored. Blocks hold raw pointers into the chunks, so the chunks must live until Clear drops
 * both.
 */
#include "filesystems/image/DiscImage.h"

#include <algorithm>
#include <cstring>

#include "foundation/KException.h"

namespace {

// Chunks grow from kFirstChunk to kLastChunk bytes as the image fills, so
// that a small image stays small and a large one costs few allocations.
constexpr std::uint32_t kFirstChunk = 4096;
constexpr std::uint32_t kLastChunk = 65536;

// Bytes of a sector up to its last non-zero one, looked at a word at a time.
std::uint16_t UsedLength(const std::uint8_t* bytes)
{
    std::uint32_t n = kImageSectorSize;
    // Skips zero words from the end; the byte loop then finds the exact length. An all-zero sector
    // gives 0.
    for (; n >= 8; n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + n - 8, 8);
        if (word != 0)
            break;
    }
    while (n > 0 && bytes[n - 1] == 0)
        --n;
    return static_cast<std::uint16_t>(n);
}

}  // namespace

SectorPtr MakeSector()
{
    return std::make_unique<SectorData>();  // value-initialised: zeros
}

// 40 initial sectors take 2 blocks of 32. A granularity of 0 becomes 1, as Grow divides by it.
DiscImage::DiscImage(std::uint32_t initialCount, std::uint32_t granularity)
    : blocks_((std::uint64_t(initialCount) + kBlockSectors - 1) / kBlockSectors), count_(initialCount),
      granularity_(granularity == 0 ? 1 : granularity)
{
}

std::uint8_t* DiscImage::Store(std::uint32_t n)
{
    if (n > freeBytes_) {
        // Chunk sizes run 4096, 8192, 16384, 32768, then 65536; capping the shift keeps it from
        // overflowing with many chunks. The rest of the previous chunk stays unused.
        const std::uint32_t grown = kFirstChunk << std::min<std::size_t>(chunks_.size(), 4);
        const std::uint32_t size = std::max(n, std::min(grown, kLastChunk));
        chunks_.emplace_back(new std::uint8_t[size]);  // written before it is read
        free_ = chunks_.back().get();
        freeBytes_ = size;
    }
    std::uint8_t* room = free_;
    free_ += n;
    freeBytes_ -= n;
    return room;
}

void DiscImage::Grow(std::uint32_t index)
{
    if (index < count_)
        return;
    // Grow to index + 1 rounded up to the granularity (64-bit: never wraps).
    std::uint64_t count = (std::uint64_t(index) + granularity_) / granularity_ * granularity_;
    // Index 40 with granularity 32 gives (40 + 32) / 32 * 32 = 64. The cap keeps count_ within 32
    // bits, so index 0xFFFFFFFF itself can't be held and throws below.
    if (count > 0xFFFFFFFFu)
        count = 0xFFFFFFFFu;
    if (count <= index)
        throw KException(Result::GeneralError, KString(u"Logical block address is out of range"));
    blocks_.resize((count + kBlockSectors - 1) / kBlockSectors);
    count_ = static_cast<std::uint32_t>(count);
}

void DiscImage::WriteCopy(std::uint32_t index, const std::uint8_t* bytes, bool overwrite)
{
    Grow(index);
    std::unique_ptr<Block>& block = blocks_[index / kBlockSectors];
    const std::uint32_t slot = index % kBlockSectors;
    if (!overwrite && ((block && block->present[slot]) || SourcedAt(index) != nullptr))
        throw KException(Result::GeneralError, KString(u"Sector allocation conflict"));
    // Null bytes leave a hole in the grown array, or let a source covering the index show through
    // again. The slot keeps its storage for a later write.
    if (bytes == nullptr) {
        if (block)
            block->present[slot] = false;
        return;
    }
    if (!block)
        block = std::make_unique<Block>();
    const std::uint16_t length = UsedLength(bytes);
    // An overwrite that fits reuses the bytes the sector had; a longer one
    // leaves them unused until Clear.
    if (length > block->length[slot] || block->bytes[slot] == nullptr)
        block->bytes[slot] = length == 0 ? nullptr : Store(length);
    if (length != 0)
        std::memcpy(block->bytes[slot], bytes, length);
    block->length[slot] = length;
    // An all-zero sector is present with length 0, which sets it apart from a hole.
    block->present[slot] = true;
}

const DiscImage::Block* DiscImage::PresentBlock(std::uint32_t index) const
{
    if (index >= count_)
        return nullptr;
    const Block* block = blocks_[index / kBlockSectors].get();
    return block != nullptr && block->present[index % kBlockSectors] ? block : nullptr;
}

const DiscImage::SourcedRange* DiscImage::SourcedAt(std::uint32_t index) const
{
    for (const SourcedRange& range : sources_)
        if (index >= range.first && index - range.first < range.count)
            return &range;
    return nullptr;
}

void DiscImage::AttachSource(std::uint32_t first, std::unique_ptr<ISectorSource> source)
{
    const std::uint32_t count = source->SectorCount();
    if (count == 0)
        return;
    if (std::uint64_t(first) + count > 0xFFFFFFFFu)
        throw KException(Result::GeneralError, KString(u"Logical block address is out of range"));
    // Every check comes before Grow, so a throw leaves the image as it was.
    for (std::uint32_t i = first; i < first + count; ++i)
        if (HasSector(i))
            throw KException(Result::GeneralError, KString(u"Sector allocation conflict"));
    Grow(first + count - 1);
    sources_.push_back(SourcedRange{first, count, std::move(source)});
}

bool DiscImage::HasSector(std::uint32_t index) const
{
    return PresentBlock(index) != nullptr || SourcedAt(index) != nullptr;
}

bool DiscImage::ReadSector(std::uint32_t index, std::uint8_t* out) const
{
    const Block* block = PresentBlock(index);
    if (block == nullptr) {
        if (const SourcedRange* range = SourcedAt(index)) {
            range->source->ReadSector(index - range->first, out);
            return true;
        }
    }
    // A hole fills out with zeros and returns false; a stored all-zero sector gives the same bytes
    // but returns true.
    const std::uint32_t length = block != nullptr ? block->length[index % kBlockSectors] : 0;
    if (length != 0)
        std::memcpy(out, block->bytes[index % kBlockSectors], length);
    std::memset(out + length, 0, kImageSectorSize - length);
    return block != nullptr;
}

void DiscImage::Clear()
{
    // Swapping with an empty vector releases the capacity too, which clear() would keep.
    std::vector<std::unique_ptr<Block>>().swap(blocks_);
    sources_.clear();
    std::vector<std::unique_ptr<std::uint8_t[]>>().swap(chunks_);
    free_ = nullptr;
    freeBytes_ = 0;
    count_ = 0;
}
