/*
 * Turns an input stream into separately compressed chunks followed by their index, on demand. Read
 * drains one output buffer, which is refilled first with chunks until the input ends and then with
 * batches of index entries, so the two phases share the same pending_ and readPosition_.
 */
#include "engine/items/KCompressReader.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "foundation/ByteOrder.h"

namespace Projects {

KCompressReader::KCompressReader(IReader* inner, std::int32_t level) : inner_(inner), level_(level)
{
    // For 8192 bytes the bound is 8192 + 2 + 0 + 13 = 8207, below the 8312 available.
    static_assert(kOutputBytes >= kChunkBytes + kChunkBytes / 4096 + kChunkBytes / 16384 + 13,
                  "the output buffer holds compressBound of one chunk");
}

std::int32_t KCompressReader::FillInput()
{
    std::uint32_t got = 0;
    // Gathers short inner reads, so that only the last chunk can be smaller than kChunkBytes:
    // 20000 bytes become chunks of 8192, 8192 and 3616.
    while (got < kChunkBytes) {
        const std::int32_t n = inner_->Read(input_ + got, kChunkBytes - got);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        got += static_cast<std::uint32_t>(n);
    }
    inputBytes_ += got;
    return static_cast<std::int32_t>(got);
}

bool KCompressReader::CompressChunk(std::uint32_t inputSize)
{
    // Capacity on the way in, compressed length on the way out.
    uLongf size = kOutputBytes;
    if (compress2(output_, &size, input_, inputSize, level_) != Z_OK)
        return false;
    pending_ = static_cast<std::uint32_t>(size);
    readPosition_ = 0;
    index_.push_back({nextOffset_, size});
    nextOffset_ += size;
    ++chunkCount_;
    return true;
}

void KCompressReader::EmitIndex()
{
    std::uint32_t used = 0;
    // At most 519 entries fit in 8312 bytes; the rest wait for the next call. With no input the
    // queue is empty at once, and the stream ends with no bytes.
    while (!index_.empty() && kOutputBytes - used >= kIndexEntryBytes) {
        StoreLE64(output_ + used, index_.front().offset);
        StoreLE64(output_ + used + 8, index_.front().size);
        index_.pop_front();
        used += kIndexEntryBytes;
    }
    pending_ = used;
    readPosition_ = 0;
    indexWritten_ = index_.empty();
}

std::int32_t KCompressReader::Read(void* buffer, std::uint32_t byteCount)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0, byteCount);
    std::uint32_t delivered = 0;
    while (delivered < byteCount) {
        // Pending bytes go first, since both refills below overwrite output_ from its start.
        if (pending_ > 0) {
            const std::uint32_t n = std::min(pending_, byteCount - delivered);
            std::memcpy(out + delivered, output_ + readPosition_, n);
            readPosition_ += n;
            pending_ -= n;
            delivered += n;
            continue;
        }
        if (indexWritten_)
            break;
        if (!inputEnded_) {
            const std::int32_t got = FillInput();
            if (got < 0)
                return got;
            if (got == 0)
                inputEnded_ = true;
            else if (!CompressChunk(static_cast<std::uint32_t>(got)))
                return -1;
            continue;
        }
        EmitIndex();
    }
    return static_cast<std::int32_t>(delivered);
}

}  // namespace Projects
