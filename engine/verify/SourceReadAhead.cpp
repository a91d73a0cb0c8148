/*
 * Reads the source files in list order into a ring of blocks on a thread of its own, so that the
 * consumer seldom waits for them. Work fills slots at tail_ through Produce, and the consumer
 * takes them at head_, calling Next and then Release once for each block. mutex_ guards the
 * counters, not the block data: a slot belongs to the reader until counted in ready_, then to the
 * consumer until released. If the thread does not start, Next reads on the caller's thread
 * instead.
 */
#include "engine/verify/SourceReadAhead.h"

namespace Projects {

// Runs again after an explicit Join, and for a thread that failed to start, so Join must bear
// both.
SourceReadAhead::Reader::~Reader() { Join(); }

SourceReadAhead::SourceReadAhead(std::vector<const FileSys::File*> files) : files_(std::move(files)), blocks_(kBlocks)
{
    for (Block& block : blocks_)
        block.data.resize(kBlockBytes);
}

SourceReadAhead::~SourceReadAhead()
{
    if (reader_) {
        {
            // Set under the lock, or the reader could miss the wake-up between testing stop_ and
            // going to sleep. A block being read is finished first, since stop_ is tested only
            // between blocks.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        emptied_.notify_all();
        reader_->Join();
        reader_.reset();
    }
}

bool SourceReadAhead::Start()
{
    reader_ = std::make_unique<Reader>(*this);
    threaded_ = reader_->Start();
    if (!threaded_)
        reader_.reset();
    return threaded_;
}

bool SourceReadAhead::Produce(Block& block)
{
    if (!open_) {
        if (nextFile_ == files_.size())
            return false;
        block.file = files_[nextFile_];
        // A source replaced by a named pipe or a device since the burn is not
        // waited on, nor read without end.
        if (!source_.OpenRegular(block.file->GetSourcePath())) {
            // A source that cannot be opened still yields one block, empty and marked last, so the
            // consumer hears of each file.
            block.kind = Kind::kCannotOpen;
            block.length = 0;
            block.last = true;
            ++nextFile_;
            return true;
        }
        open_ = true;
    }
    // Set for each block, since a long file spreads over several slots.
    block.file = files_[nextFile_];
    const int n = source_.Read(block.data.data(), static_cast<int>(kBlockBytes));
    block.kind = n < 0 ? Kind::kReadError : Kind::kData;
    block.length = n < 0 ? 0 : static_cast<std::uint32_t>(n);
    // A short block ends the file (a full one may be followed by an empty one).
    block.last = n < static_cast<int>(kBlockBytes);
    // A read error (n below 0) also ends the file here, and the next call goes on with the
    // following one.
    if (block.last) {
        source_.Close();
        open_ = false;
        ++nextFile_;
    }
    return true;
}

void SourceReadAhead::Work()
{
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            emptied_.wait(lock, [this] { return stop_ || ready_ < kBlocks; });
            if (stop_)
                return;
            slot = tail_ % kBlocks;
        }
        // The slot is the reader's alone until it is counted ready.
        const bool produced = Produce(blocks_[slot]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (produced) {
                ++tail_;
                ++ready_;
            } else {
                // Blocks still counted in ready_ stay available; Next reports the end only once
                // they are used up.
                ended_ = true;
            }
        }
        filled_.notify_one();
        if (!produced)
            return;
    }
}

const SourceReadAhead::Block& SourceReadAhead::Next()
{
    // Without the thread each call overwrites block 0, so the previous block must be finished with
    // by then.
    if (!threaded_)
        return Produce(blocks_[0]) ? blocks_[0] : none_;
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [this] { return ready_ > 0 || ended_; });
    if (ready_ == 0)
        return none_;
    return blocks_[head_ % kBlocks];
}

void SourceReadAhead::Release()
{
    if (!threaded_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After the end there is no block to give back, and head_ must not overtake tail_.
        if (ready_ == 0)
            return;
        ++head_;
        --ready_;
    }
    emptied_.notify_one();
}

}  // namespace Projects
