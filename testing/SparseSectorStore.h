// SparseSectorStore: the recorded sectors of an emulated medium. Only written
// sectors take memory (in chunks of 32); every other sector reads as zeros.
// Addresses may be negative (the lead-in of a CD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace Testing {

class SparseSectorStore {
public:
    explicit SparseSectorStore(size_t sectorSize);

    size_t GetSectorSize() const { return sectorSize_; }

    void Write(int64_t lba, const uint8_t* sector);
    // Copies the sector to out; false (and zeros) when it was never written.
    bool Read(int64_t lba, uint8_t* out) const;
    bool IsWritten(int64_t lba) const;

    // Forgets the sectors in [first, first + count).
    void Erase(int64_t first, int64_t count);
    void Clear() { chunks_.clear(); }

    // Number of written sectors; the highest written address (first - 1 when none).
    uint64_t GetWrittenCount() const;
    int64_t GetHighestWritten(int64_t none = -1) const;
    // True when both stores hold the same sectors with the same bytes.
    bool HasSameSectors(const SparseSectorStore& other) const;

private:
    static constexpr int64_t kChunkSectors = 32;
    struct Chunk {
        uint32_t written = 0;  // one bit per sector
        std::unique_ptr<uint8_t[]> data;
    };
    static int64_t ChunkOf(int64_t lba);

    size_t sectorSize_;
    std::map<int64_t, Chunk> chunks_;
};

}  // namespace Testing
