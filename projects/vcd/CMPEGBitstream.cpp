/*
 * Serves a file's bytes from one block buffer that is refilled on demand. A derived class opens a
 * stream, then reads or skips, and Refill calls back into that class for stop requests and
 * progress. Once ended_ is set, only another OpenStream makes reading possible again.
 */
#include "projects/vcd/CMPEGBitstream.h"

#include <algorithm>

CMPEGBitstream::~CMPEGBitstream() = default;

void CMPEGBitstream::OpenStream(std::unique_ptr<KFile> file)
{
    CloseStream();
    file_ = std::move(file);
    totalBlocks_ = static_cast<std::uint32_t>(file_->GetLength() / kBlockSize);
    // OnBlockRead and StopRequested are already called from here, so the derived object must be
    // ready for them before it opens a stream.
    Refill();
}

void CMPEGBitstream::CloseStream()
{
    if (file_)
        file_->Close();
    file_.reset();
    position_ = length_ = 0;
    bytesRead_ = 0;
    blocksRead_ = 0;
    totalBlocks_ = 0;
    ended_ = false;
}

bool CMPEGBitstream::Refill()
{
    position_ = length_ = 0;
    if (!ended_ && StopRequested())
        ended_ = true;
    if (ended_ || !file_)
        return false;
    const int n = file_->Read(buffer_, static_cast<int>(kBlockSize));
    length_ = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    bytesRead_ += length_;
    ++blocksRead_;
    OnBlockRead(static_cast<std::uint32_t>(bytesRead_ / kBlockSize), totalBlocks_);
    if (length_ < kBlockSize)
        ended_ = true;
    return length_ > 0;
}

void CMPEGBitstream::Skip(std::uint64_t n)
{
    while (n > 0) {
        if (position_ >= length_ && !Refill())
            return;
        const std::uint32_t step = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, length_ - position_));
        position_ += step;
        n -= step;
    }
}
