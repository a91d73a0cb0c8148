#include "engine/items/KCompressIndeciesAppender.h"

#include <algorithm>
#include <cstring>

#include "engine/items/KCompressReader.h"
#include "engine/items/SizeOnDiscAttr.h"
#include "filesystems/tree/FSObject.h"

namespace Projects {

namespace {

void StoreLittleEndian(std::uint64_t value, std::uint8_t* bytes, int n)
{
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

KCompressIndeciesAppender::KCompressIndeciesAppender(FileSys::File* node, IReader* source, KCompressReader* compressor)
    : node_(node), source_(source), compressor_(compressor), fileSize_(node != nullptr ? node->GetSize() : 0)
{
    StoreLittleEndian(fileSize_, trailer_, 8);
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
        if (done < byteCount) {
            sourceEnded_ = true;
            if (compressor_->GetInputBytes() != fileSize_)
                return -1;
            StoreLittleEndian((std::uint64_t(compressor_->GetChunkCount()) + 1) * kTrailerBytes, trailer_ + 8, 4);
        }
    }
    if (sourceEnded_) {
        const std::uint32_t n = std::min(trailerLeft_, byteCount - done);
        std::memcpy(out + done, trailer_ + (kTrailerBytes - trailerLeft_), n);
        trailerLeft_ -= n;
        done += n;
    }
    delivered_ += done;
    return static_cast<std::int32_t>(done);
}

}  // namespace Projects
