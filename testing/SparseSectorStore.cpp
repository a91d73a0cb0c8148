// SparseSectorStore: chunked map of written sectors.
#include "testing/SparseSectorStore.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace Testing {

// Keeps sectors in an ordered map of 32-sector chunks, each with a buffer and a bit mask. Access
// by address first splits the address into a chunk key and a slot from 0 to 31. The mask, not the
// buffer, decides which sectors exist. Erase drops a chunk once its mask is empty, which the
// highest-address and comparison queries rely on.
SparseSectorStore::SparseSectorStore(size_t sectorSize) : sectorSize_(sectorSize) {}

// Plain division would put -1 in chunk 0; here -1 and -32 give chunk -1, and -33 gives -2.
int64_t SparseSectorStore::ChunkOf(int64_t lba)
{
    // Floor division, so that negative addresses fall into their own chunks.
    return lba >= 0 ? lba / kChunkSectors : -((-lba + kChunkSectors - 1) / kChunkSectors);
}

void SparseSectorStore::Write(int64_t lba, const uint8_t* sector)
{
    int64_t key = ChunkOf(lba);
    Chunk& chunk = chunks_[key];
    if (!chunk.data)
        chunk.data = std::make_unique<uint8_t[]>(sectorSize_ * kChunkSectors);
    // Never negative, thanks to the floored key: lba -1 gives -1 + 32 = 31.
    int64_t slot = lba - key * kChunkSectors;
    std::memcpy(chunk.data.get() + slot * sectorSize_, sector, sectorSize_);
    chunk.written |= 1u << slot;
}

bool SparseSectorStore::Read(int64_t lba, uint8_t* out) const
{
    int64_t key = ChunkOf(lba);
    auto it = chunks_.find(key);
    int64_t slot = lba - key * kChunkSectors;
    // A chunk may exist for its other sectors only, so the bit is tested too.
    if (it == chunks_.end() || !(it->second.written & (1u << slot))) {
        std::memset(out, 0, sectorSize_);
        return false;
    }
    std::memcpy(out, it->second.data.get() + slot * sectorSize_, sectorSize_);
    return true;
}

bool SparseSectorStore::IsWritten(int64_t lba) const
{
    int64_t key = ChunkOf(lba);
    auto it = chunks_.find(key);
    return it != chunks_.end() && (it->second.written & (1u << (lba - key * kChunkSectors)));
}

void SparseSectorStore::Erase(int64_t first, int64_t count)
{
    const int64_t end = first + count;
    // Starts at the first existing chunk that can overlap, so gaps cost nothing. Erasing 4 sectors
    // from 30 clears slots 30 and 31 of chunk 0, then 0 and 1 of chunk 1.
    for (auto it = chunks_.lower_bound(ChunkOf(first)); it != chunks_.end() && it->first * kChunkSectors < end;) {
        const int64_t base = it->first * kChunkSectors;
        for (int64_t slot = 0; slot < kChunkSectors; ++slot) {
            if (base + slot >= first && base + slot < end)
                it->second.written &= ~(1u << slot);
        }
        it = it->second.written == 0 ? chunks_.erase(it) : std::next(it);
    }
}

uint64_t SparseSectorStore::GetWrittenCount() const
{
    uint64_t count = 0;
    for (const auto& [key, chunk] : chunks_)
        count += static_cast<uint64_t>(std::popcount(chunk.written));
    return count;
}

int64_t SparseSectorStore::GetHighestWritten(int64_t none) const
{
    if (chunks_.empty())
        return none;
    const auto& [key, chunk] = *chunks_.rbegin();
    // Mask 0x5 has 29 leading zeros, so the top slot is 2.
    return key * kChunkSectors + (31 - std::countl_zero(chunk.written));
}

bool SparseSectorStore::HasSameSectors(const SparseSectorStore& other) const
{
    if (sectorSize_ != other.sectorSize_ || chunks_.size() != other.chunks_.size())
        return false;
    for (auto a = chunks_.begin(), b = other.chunks_.begin(); a != chunks_.end(); ++a, ++b) {
        if (a->first != b->first || a->second.written != b->second.written)
            return false;
        for (int64_t slot = 0; slot < kChunkSectors; ++slot) {
            const size_t at = static_cast<size_t>(slot) * sectorSize_;
            // Unmarked slots are skipped because erased sectors leave their old bytes in the
            // buffer.
            if ((a->second.written & (1u << slot)) &&
                std::memcmp(a->second.data.get() + at, b->second.data.get() + at, sectorSize_) != 0)
                return false;
        }
    }
    return true;
}

}  // namespace Testing
