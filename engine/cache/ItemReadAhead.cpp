/*
 * Lets a pool of worker threads open burn items while the cacher is still copying an earlier one.
 * Each Take moves the window to the cacher's item, works out the start addresses behind it and
 * wakes idle workers; Work claims the next item, opens it without the mutex and leaves the reader
 * in the item's slot. All window state and the slots change under one mutex, and a slot's state
 * tells a worker whether its result is still wanted. Start comes before the first Take, and Stop
 * ends the pool for good.
 */
#include "engine/cache/ItemReadAhead.h"

#include <algorithm>

#include "filesystems/image/IBurnItem.h"
#include "filesystems/image/BurnItemList.h"

namespace Projects {

namespace {

// The bytes an item adds to the window; one sector when it cannot tell.
std::uint64_t WindowBytes(std::uint32_t count)
{
    // Widened before multiplying: 2,097,152 sectors are 4 GB, which would wrap to 0 in 32 bits.
    return count == IBurnItem::kUnknownSectorCount ? 2048 : std::uint64_t{count} * 2048;
}

}  // namespace

ItemReadAhead::ItemReadAhead(const BurnItemList* items) : items_(items) {}

ItemReadAhead::~ItemReadAhead() { Stop(); }

ItemReadAhead::Worker::~Worker() { Join(); }

bool ItemReadAhead::Start()
{
    if (items_ == nullptr || items_->GetCount() < 2)
        return false;
    const std::size_t count = items_->GetCount();
    // Sized once, before a worker runs: Work keeps a reference to its slot while it does not hold
    // the mutex, so the vector must not grow later.
    slots_.resize(count);
    counts_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        counts_[i] = items_->GetItem(i)->GetSectorCount();
    for (unsigned i = 0; i < kThreads; ++i) {
        auto worker = std::make_unique<Worker>(*this);
        if (!worker->Start())
            break;
        workers_.push_back(std::move(worker));
    }
    return !workers_.empty();
}

void ItemReadAhead::ExtendWindow()
{
    const std::size_t count = slots_.size();
    // The bytes are tested before an item is added, so one large item may pass the limit: 20,000
    // sectors (about 41 MB) still enter an empty window, then the loop stops.
    while (windowEnd_ < count && windowEnd_ - current_ <= kItemsAhead && windowBytes_ < kBytesAhead) {
        windowBytes_ += WindowBytes(counts_[windowEnd_]);
        ++windowEnd_;
    }
    while (addressesEnd_ < windowEnd_) {
        // Take has set addressesEnd_ to at least 1 by now, so the index cannot wrap. An item at
        // 1000 with 10 sectors puts the next one at 1010.
        const std::uint32_t before = counts_[addressesEnd_ - 1];
        if (before == IBurnItem::kUnknownSectorCount)
            break;
        slots_[addressesEnd_].address = slots_[addressesEnd_ - 1].address + static_cast<std::int32_t>(before);
        ++addressesEnd_;
    }
}

std::unique_ptr<IReader> ItemReadAhead::Take(std::size_t index, std::int32_t address)
{
    if (workers_.empty() || index >= slots_.size())
        return nullptr;
    std::unique_ptr<IReader> reader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Items up to index leave the window; readers made for items the
        // cacher skipped are not needed any more (the pool deletes them).
        for (std::size_t i = current_; i < index; ++i) {
            // windowBytes_ counts the items behind current_, not current_ itself, so that one is
            // not subtracted.
            if (i > current_ && i < windowEnd_)
                windowBytes_ -= WindowBytes(counts_[i]);
            if (slots_[i].state == State::kReady)
                retired_.push_back(std::move(slots_[i].reader));
            slots_[i].state = State::kNone;
        }
        if (index > current_ && index < windowEnd_)
            windowBytes_ -= WindowBytes(counts_[index]);
        current_ = index;
        if (windowEnd_ <= index) {
            windowEnd_ = index + 1;
            windowBytes_ = 0;
        }
        // A start other than the computed one makes the later addresses wrong too; cutting
        // addressesEnd_ back has ExtendWindow compute them anew from here.
        if (addressesEnd_ <= index || slots_[index].address != address) {
            addressesEnd_ = index + 1;
            slots_[index].address = address;
        }
        next_ = std::max(next_, index + 1);
        ExtendWindow();

        // The cacher never waits for the pool: an item the pool has not
        // opened yet, or is still opening, the cacher opens itself (what
        // the pool makes of it then is thrown away).
        Slot& slot = slots_[index];
        // A reader made for another address would place its item wrongly, so it is retired
        // instead.
        if (slot.state == State::kReady && slot.openedAt == address)
            reader = std::move(slot.reader);
        else if (slot.reader)
            retired_.push_back(std::move(slot.reader));
        slot.state = State::kNone;

        const std::size_t open = std::min(windowEnd_, addressesEnd_);
        // A few items alone wake nobody: 31 open items wait for one more, unless they reach the
        // end of the list.
        if (idle_ != 0 &&
            ((next_ < open && (open - next_ >= kWakeBatch || open == slots_.size())) || retired_.size() >= kWakeBatch))
            work_.notify_all();
    }
    return reader;
}

void ItemReadAhead::Retire(std::unique_ptr<IReader> reader)
{
    std::lock_guard<std::mutex> lock(mutex_);
    retired_.push_back(std::move(reader));
    if (idle_ != 0 && retired_.size() >= kWakeBatch)
        work_.notify_one();
}

void ItemReadAhead::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        work_.notify_all();
    }
    // Joined without the mutex, which a worker needs to leave its wait and see stop_.
    for (auto& worker : workers_)
        worker->Join();
    workers_.clear();
    for (Slot& slot : slots_)
        slot.reader.reset();
    retired_.clear();
}

void ItemReadAhead::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<std::unique_ptr<IReader>> retired;
    for (;;) {
        ++idle_;
        work_.wait(lock, [this] {
            return stop_ || next_ < std::min(windowEnd_, addressesEnd_) || retired_.size() >= kWakeBatch;
        });
        --idle_;
        if (stop_)
            return;
        if (!retired_.empty()) {
            // Swapped out so that the readers are deleted without the mutex and closing files does
            // not hold up Take.
            retired.swap(retired_);
            lock.unlock();
            retired.clear();
            lock.lock();
            continue;
        }
        const std::size_t index = next_++;
        Slot& slot = slots_[index];
        // An item of no sectors is never read.
        if (counts_[index] == 0) {
            slot.state = State::kNone;
            continue;
        }
        slot.state = State::kOpening;
        // Copied because Take may change the slot's address while the item is being opened.
        const std::int32_t address = slot.address;
        slot.openedAt = address;
        lock.unlock();
        std::unique_ptr<IReader> made;
        try {
            made.reset(items_->GetItem(index)->CreateReaderAhead(address));
        } catch (...) {
            // The cacher opens the item itself and handles what it throws.
        }
        lock.lock();
        if (slot.state != State::kOpening || stop_) {
            // The cacher came to it first: nobody will take it.
            slot.state = State::kNone;
            lock.unlock();
            made.reset();
            lock.lock();
        } else {
            slot.state = made ? State::kReady : State::kNone;
            slot.reader = std::move(made);
        }
    }
}

}  // namespace Projects
