/*
 * Passes a compressed stream through and adds the closing trailer once the source runs dry. The
 * compressor is asked for its totals only at that point, since they are final only then.
 */
#include "engine/items/KCompressIndeciesAppender.h"

#include <algorithm>
#include <cstring>

#include "engine/items/KCompressReader.h"
#include "engine/items/SizeOnDiscAttr.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/ByteOrder.h"

namespace Projects {

KCompressIndeciesAppender::KCompressIndeciesAppender(FileSys::File* node, IReader* source, KCompressReader* compressor)
    : node_(node), source_(source), compressor_(compressor), fileSize_(node != nullptr ? node->GetSize() : 0)
{
    StoreLE64(trailer_, fileSize_);
    std::memcpy(trailer_ + 12, "QlnC", 4);
}

KCompressIndeciesAppender::~KCompressIndeciesAppender()
{
    // The source (an encryptor) stores its size first; the whole stream's
    // size is the one that stays.
    source_.reset();
    if (node_ != nullptr && trailerLeft_ == 0)
        GetOrCreateSizeOnDiscAttr(node_)->SetSize(delivered_);
}

std::int32_t KCompressIndeciesAppender::Read(void* buffer, std::uint32_t byteCount)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    if (!sourceEnded_) {
        const std::int32_t n = source_->Read(out, byteCount);
        if (n < 0)
            return n;
        done = static_cast<std::uint32_t>(n);
        // A short read is the end signal, so the source must fill the buffer until its stream
        // ends. If the stream ends exactly at byteCount, the next call gets 0 and starts the
        // trailer.
        if (done < byteCount) {
            sourceEnded_ = true;
            if (compressor_->GetInputBytes() != fileSize_)
                return -1;
            // Three chunks give (3 + 1) x 16 = 64 bytes.
            StoreLE32(trailer_ + 8,
                      static_cast<std::uint32_t>((std::uint64_t(compressor_->GetChunkCount()) + 1) * kTrailerBytes));
        }
    }
    if (sourceEnded_) {
        // The trailer may be split over calls when little room is left; trailerLeft_ remembers
        // where to resume.
        const std::uint32_t n = std::min(trailerLeft_, byteCount - done);
        std::memcpy(out + done, trailer_ + (kTrailerBytes - trailerLeft_), n);
        trailerLeft_ -= n;
        done += n;
    }
    delivered_ += done;
    return static_cast<std::int32_t>(done);
}

}  // namespace Projects
