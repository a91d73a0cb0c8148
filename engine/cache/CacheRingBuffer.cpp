#include "engine/cache/CacheRingBuffer.h"

#include <algorithm>
#include <chrono>

#include "foundation/SystemHelpers.h"

CacheRingBuffer::CacheRingBuffer(std::uint32_t cacheBytes, AllocateFunction allocate)
    : allocate_(allocate != nullptr ? allocate : &AlignedAlloc), slotCount_(cacheBytes >> 16)
{
}

CacheRingBuffer::~CacheRingBuffer() { Free(); }

bool CacheRingBuffer::Allocate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    FreeLocked();
    std::uint32_t count = slotCount_.load();
    if (count <= 1)
        return false;
    const auto pageSize = static_cast<std::size_t>(std::max(GetPageSize(), 1));
    while (count >= 2) {
        memory_ = static_cast<std::uint8_t*>(allocate_(static_cast<std::size_t>(count) * kSlotBytes, pageSize));
        if (memory_ != nullptr)
            break;
        count /= 2;
    }
    if (memory_ == nullptr)
        return false;
    slotCount_.store(count);
    slots_.assign(count, Slot{});
    for (std::uint32_t i = 0; i < count; ++i)
        slots_[i].data = memory_ + static_cast<std::size_t>(i) * kSlotBytes;
    return true;
}

CacheRingBuffer::Region CacheRingBuffer::Reserve(std::uint32_t sectorSize, int waitMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty() || sectorSize == 0 || sectorSize > kSlotBytes)
        return {};
    for (int attempt = 0; attempt < 2; ++attempt) {
        Slot* slot = &slots_[writeIndex_];
        if (slot->held > 0 && (slot->sectorSize != sectorSize || Room(*slot) < sectorSize)) {
            if (Next(writeIndex_) == readIndex_) {
                full_.store(true);
                if (waitMs <= 0 || attempt > 0)
                    return {};
                const std::uint64_t seen = wakeCount_;
                roomFreed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return wakeCount_ != seen; });
                continue;
            }
            // The slot ahead of the writer is empty: every slot between the
            // write and the read slot is.
            writeIndex_ = Next(writeIndex_);
            UpdateFilled();
            slot = &slots_[writeIndex_];
        }
        full_.store(false);
        if (slot->held == 0) {
            slot->sectorSize = sectorSize;
            slot->consumed = 0;
        }
        const std::uint32_t room = Room(*slot);
        return {slot->data + slot->held * slot->sectorSize, sectorSize * (room / sectorSize)};
    }
    return {};
}

void CacheRingBuffer::Commit(std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty() || count == 0)
        return;
    Slot& slot = slots_[writeIndex_];
    const std::uint32_t fits = Room(slot) / std::max(slot.sectorSize, 1u);
    slot.held += std::min(count, fits);
    if (Room(slot) < slot.sectorSize && Next(writeIndex_) != readIndex_)
        writeIndex_ = Next(writeIndex_);
    UpdateFilled();
}

void CacheRingBuffer::DropConsumedSlots()
{
    bool dropped = false;
    while (readIndex_ != writeIndex_ && slots_[readIndex_].consumed == slots_[readIndex_].held) {
        Slot& slot = slots_[readIndex_];
        slot.held = 0;
        slot.consumed = 0;
        readIndex_ = Next(readIndex_);
        dropped = true;
    }
    if (dropped) {
        full_.store(false);
        ++wakeCount_;
        roomFreed_.notify_all();
    }
}

Projects::CacheBlock CacheRingBuffer::Peek(bool* slotClosed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slotClosed != nullptr)
        *slotClosed = false;
    if (slots_.empty())
        return {};
    DropConsumedSlots();
    UpdateFilled();
    const Slot& slot = slots_[readIndex_];
    if (slot.held == slot.consumed)
        return {};
    if (slotClosed != nullptr)
        *slotClosed = readIndex_ != writeIndex_ || Room(slot) < slot.sectorSize;
    return {slot.data + static_cast<std::size_t>(slot.consumed) * slot.sectorSize, slot.held - slot.consumed,
            slot.sectorSize};
}

void CacheRingBuffer::Consume(std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty())
        return;
    Slot& slot = slots_[readIndex_];
    slot.consumed += std::min(count, slot.held - slot.consumed);
    DropConsumedSlots();
    UpdateFilled();
}

void CacheRingBuffer::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakeCount_;
    roomFreed_.notify_all();
}

void CacheRingBuffer::Free()
{
    std::lock_guard<std::mutex> lock(mutex_);
    FreeLocked();
}

void CacheRingBuffer::FreeLocked()
{
    slots_.clear();
    AlignedFree(memory_);
    memory_ = nullptr;
    writeIndex_ = 0;
    readIndex_ = 0;
    full_.store(false);
    filledBytes_.store(0);
}

void CacheRingBuffer::UpdateFilled()
{
    const auto count = static_cast<std::uint32_t>(slots_.size());
    const Slot& write = slots_[writeIndex_];
    const std::uint64_t left = (writeIndex_ + count - readIndex_) % count;
    filledBytes_.store(left * kSlotBytes + static_cast<std::uint64_t>(write.held) * write.sectorSize);
}

std::uint64_t CacheRingBuffer::GetFilledBytes() const { return full_.load() ? GetCapacity() : filledBytes_.load(); }
