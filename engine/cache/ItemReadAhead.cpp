#include "engine/cache/ItemReadAhead.h"

#include <algorithm>

#include "engine/IBurnItem.h"
#include "filesystems/image/BurnItemList.h"

namespace Projects {

ItemReadAhead::ItemReadAhead(const BurnItemList* items) : items_(items) {}

ItemReadAhead::~ItemReadAhead() { Stop(); }

ItemReadAhead::Worker::~Worker() { Join(); }

bool ItemReadAhead::Start()
{
    if (items_ == nullptr || items_->GetCount() < 2)
        return false;
    sizes_.assign(items_->GetCount(), 0);
    for (unsigned i = 0; i < kThreads; ++i) {
        auto worker = std::make_unique<Worker>(*this);
        if (!worker->Start())
            break;
        workers_.push_back(std::move(worker));
    }
    return !workers_.empty();
}

void ItemReadAhead::Reached(std::size_t index)
{
    if (workers_.empty())
        return;
    const std::size_t count = sizes_.size();
    // Items up to index leave the window.
    for (std::size_t i = current_ + 1; i <= index && i < windowEnd_; ++i)
        windowBytes_ -= sizes_[i];
    current_ = index;
    if (windowEnd_ <= index) {
        windowEnd_ = index + 1;
        windowBytes_ = 0;
    }
    while (windowEnd_ < count && windowEnd_ - index <= kItemsAhead && windowBytes_ < kBytesAhead) {
        const std::uint32_t sectors = items_->GetItem(windowEnd_)->GetSectorCount();
        // Items of unknown size count as one sector.
        sizes_[windowEnd_] = sectors == IBurnItem::kUnknownSectorCount ? 2048 : std::uint64_t{sectors} * 2048;
        windowBytes_ += sizes_[windowEnd_];
        ++windowEnd_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::max(next_, index + 1);
    limit_ = windowEnd_;
    // Idle threads are woken for a batch of items, or for the last ones.
    if (idle_ != 0 && next_ < limit_ && (limit_ - next_ >= kWakeBatch || limit_ == count))
        changed_.notify_all();
}

void ItemReadAhead::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    for (auto& worker : workers_)
        worker->Join();
    workers_.clear();
}

void ItemReadAhead::Work()
{
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            changed_.wait(lock, [this] { return stop_ || next_ < limit_; });
            --idle_;
            if (stop_)
                return;
            index = next_++;
        }
        items_->GetItem(index)->ReadAhead();
    }
}

}  // namespace Projects
