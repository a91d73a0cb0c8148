// KCompressReader: compresses the bytes of its inner reader in independent
// chunks, one per 8192-byte block of input, each a zlib stream (RFC 1950)
// made by compress2, followed by the chunk index: one 16-byte entry per chunk
// {offset from the start of the stream, compressed size}, both little-endian
// 64-bit. Any chunk can be decompressed alone. One pass, never rewinds.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "filesystems/image/IReader.h"

namespace Projects {

class KCompressReader : public IReader {
public:
    static constexpr std::uint32_t kChunkBytes = 8192;
    // zlib's worst case for one chunk fits.
    static constexpr std::uint32_t kOutputBytes = 0x2078;
    static constexpr std::uint32_t kIndexEntryBytes = 16;

    // Takes inner over; level is zlib's compression level.
    KCompressReader(IReader* inner, std::int32_t level);

    // Fills buffer with the stream; fewer than byteCount bytes only at its
    // end. Negative when the inner reader fails or a chunk cannot be
    // compressed.
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return 2048; }

    std::uint32_t GetChunkCount() const { return chunkCount_; }
    // Bytes taken from the inner reader so far.
    std::uint64_t GetInputBytes() const { return inputBytes_; }

private:
    struct IndexEntry {
        std::uint64_t offset;
        std::uint64_t size;
    };

    // Reads up to one chunk of input; its size, or negative on failure.
    std::int32_t FillInput();
    // Compresses the input into the output buffer; false on failure.
    bool CompressChunk(std::uint32_t inputSize);
    // Puts as many queued index entries as fit into the output buffer.
    void EmitIndex();

    std::unique_ptr<IReader> inner_;
    std::int32_t level_;
    bool inputEnded_ = false;
    bool indexWritten_ = false;
    std::deque<IndexEntry> index_;
    std::uint8_t input_[kChunkBytes];
    std::uint8_t output_[kOutputBytes];
    std::uint32_t readPosition_ = 0;
    std::uint32_t pending_ = 0;
    std::uint64_t nextOffset_ = 0;
    std::uint32_t chunkCount_ = 0;
    std::uint64_t inputBytes_ = 0;
};

}  // namespace Projects
