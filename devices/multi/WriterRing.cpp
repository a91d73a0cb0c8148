/*
 * Passes blocks from one producer to several readers through a circle of fixed slots. writeIndex_
 * is the next slot to fill, positions_ holds the next slot for each reader, and readIndex_ follows
 * the slowest reader. A reader calls Take, uses the data, then calls Release. One condition
 * variable serves every kind of wait, so changes are announced with notify_all and each waiter
 * checks its own condition again.
 */
#include "devices/multi/WriterRing.h"

#include <cstring>
#include <new>

namespace DrvLib {

bool WriterRing::Allocate(std::uint32_t readers, std::uint32_t slots)
{
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.reset();
    // From 32 slots the tries are 32, 16, 8, 4 and 2. The nothrow form returns null, which lets
    // the loop go on with less.
    for (; slots >= 2; slots /= 2) {
        buffer_.reset(new (std::nothrow) std::uint8_t[std::size_t(slots) * kSlotBytes]);
        if (buffer_)
            break;
    }
    if (!buffer_) {
        slotCount_ = 0;
        return false;
    }
    slotCount_ = slots;
    slots_.assign(slots, Slot());
    for (std::uint32_t i = 0; i < slots; ++i)
        slots_[i].data = buffer_.get() + std::size_t(i) * kSlotBytes;
    readers_ = readers;
    positions_.assign(readers, 0);
    readIndex_ = writeIndex_ = 0;
    finishing_ = stopped_ = false;
    return true;
}

bool WriterRing::Put(std::int32_t lba, std::uint32_t count, const std::uint8_t* data, std::uint32_t length)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_ || slotCount_ == 0 || length == 0 || length > kSlotBytes)
            return false;
        Slot& slot = slots_[writeIndex_];
        // One slot stays empty because equal indexes mean an empty ring. With 32 slots and 0 to 30
        // in use, slot 31 is free but slot 0 is not, so the block is refused.
        if (slot.references != 0 || slots_[(writeIndex_ + 1) % slotCount_].references != 0)
            return false;
        slot.lba = lba;
        slot.references = readers_;
        slot.count = count;
        slot.length = length;
        std::memcpy(slot.data, data, length);
        writeIndex_ = (writeIndex_ + 1) % slotCount_;
    }
    changed_.notify_all();
    return true;
}

WriterRing::Next WriterRing::Take(std::uint32_t reader, Block* block)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Stop is tested before the queue and finishing_ after it: stopping abandons queued
        // blocks, finishing still hands them out.
        if (stopped_)
            return Next::Stopped;
        const std::uint32_t position = positions_[reader];
        if (position != writeIndex_) {
            const Slot& slot = slots_[position];
            block->lba = slot.lba;
            block->count = slot.count;
            block->length = slot.length;
            // Points into the slot itself, so it is valid only until this reader calls Release.
            // Take does not move the position.
            block->data = slot.data;
            return Next::Write;
        }
        if (finishing_)
            return Next::Finished;
        changed_.wait(lock);
    }
}

void WriterRing::Release(std::uint32_t reader)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint32_t& position = positions_[reader];
        Slot& slot = slots_[position];
        // Readers release in order, so slots also become free in order and readIndex_ can simply
        // step by one.
        if (slot.references != 0 && --slot.references == 0) {
            slot.length = 0;
            readIndex_ = (readIndex_ + 1) % slotCount_;
        }
        position = (position + 1) % slotCount_;
    }
    changed_.notify_all();
}

bool WriterRing::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Put and Release wake this wait too, but the condition sends it back to sleep for the rest of
    // the time.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

bool WriterRing::WaitUntilDrained()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || readIndex_ == writeIndex_; });
    return !stopped_;
}

void WriterRing::Finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
}

void WriterRing::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool WriterRing::IsStopped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

void WriterRing::BufferState(std::uint32_t* total, std::uint32_t* freeBytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    *total = slotCount_ * kSlotBytes;
    // With readIndex_ 30 and writeIndex_ 2 of 32 slots, 30, 31, 0 and 1 are in use and 28 are
    // free.
    const std::uint32_t freeSlots =
            readIndex_ > writeIndex_ ? readIndex_ - writeIndex_ : slotCount_ - writeIndex_ + readIndex_;
    *freeBytes = freeSlots * kSlotBytes;
}

std::uint32_t WriterRing::GetSlotCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slotCount_;
}

}  // namespace DrvLib
