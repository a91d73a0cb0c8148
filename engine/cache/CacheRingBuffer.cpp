/*
 * Passes sectors from one reader to one consumer through fixed slots, with all indices and counts
 * guarded by one mutex. Reserve picks the write slot and returns free space in it, Commit makes
 * the filled sectors visible, Peek shows the front of the ring and Consume removes it. The sector
 * bytes themselves are copied outside the lock, so a slot may be reset only after the writer has
 * left it. The two wake counters let Wake end a wait even though no room or data has come.
 */
#include "engine/cache/CacheRingBuffer.h"

#include <algorithm>
#include <chrono>
#include <sys/mman.h>

#include "foundation/SystemHelpers.h"

namespace {

// The ring is aligned to this and asked to live in huge pages where the
// system has them: every byte written to a recorder or an image file is
// copied out of it, and with small pages those copies spend much of their
// time on address translation.
constexpr std::size_t kHugePageBytes = 2u << 20;

}  // namespace

// The shift drops a partial slot: 200000 bytes give 3 slots.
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
    const auto alignment = std::max(static_cast<std::size_t>(std::max(GetPageSize(), 1)), kHugePageBytes);
    while (count >= 2) {
        memory_ = static_cast<std::uint8_t*>(allocate_(static_cast<std::size_t>(count) * kSlotBytes, alignment));
        if (memory_ != nullptr)
            break;
        // Halving rounds down: 5 slots become 2, then 1, which ends the loop without memory.
        count /= 2;
    }
    if (memory_ == nullptr)
        return false;
    // Only a hint: without huge pages the ring works the same.
    madvise(memory_, static_cast<std::size_t>(count) * kSlotBytes, MADV_HUGEPAGE);
    // The reduced count is stored so that GetCapacity, and fill ratios built on it, match the
    // memory really obtained. A later Allocate starts from this count.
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
    // The second pass only serves the retry after a wait. A ring still full then gives an empty
    // region.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Slot* slot = &slots_[writeIndex_];
        // An empty slot accepts any sector size, while a slot in use keeps its own. For 2352-byte
        // sectors, 27 take 63504 bytes and leave 2032, too little for another, so the writer must
        // move on.
        if (slot->held > 0 && (slot->sectorSize != sectorSize || Room(*slot) < sectorSize)) {
            if (Next(writeIndex_) == readIndex_) {
                full_.store(true);
                // A consumer waiting for the ring to fill up has its wish.
                if (consumerWaiting_ && consumerWants_ != 0)
                    dataCame_.notify_one();
                if (waitMs <= 0 || attempt > 0)
                    return {};
                // Taken under the lock, so a Consume or Wake during the wait changes the count and
                // cannot be missed, while a spurious wake-up leaves it equal and the wait goes on.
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
        // Rounded down to whole sectors: an empty slot offers 26 x 2448 = 63648 bytes for
        // 2448-byte sectors.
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
    // Clamping keeps held within the slot even if count is larger than the region, and the 1
    // avoids a division by zero in a slot that was never reserved.
    const std::uint32_t fits = Room(slot) / std::max(slot.sectorSize, 1u);
    slot.held += std::min(count, fits);
    // Leaving a full slot at once lets the consumer treat it as closed. If the next slot is the
    // read slot the writer stays, and the next Reserve finds the ring full.
    if (Room(slot) < slot.sectorSize && Next(writeIndex_) != readIndex_)
        writeIndex_ = Next(writeIndex_);
    UpdateFilled();
    if (consumerWaiting_ && DataReadyLocked(consumerWants_))
        dataCame_.notify_one();
}

void CacheRingBuffer::SetEnd()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    dataCame_.notify_all();
}

bool CacheRingBuffer::DataReadyLocked(std::uint64_t minBytes) const
{
    if (ended_)
        return true;
    if (slots_.empty())
        return false;
    if (minBytes != 0)
        return GetFilledBytes() >= minBytes;
    // The slot Peek would look at: past slots consumed whole that the writer
    // has left.
    std::uint32_t index = readIndex_;
    // Skips spent slots without resetting them, since dropping them is left to Peek and Consume.
    while (index != writeIndex_ && slots_[index].consumed == slots_[index].held)
        index = Next(index);
    const Slot& slot = slots_[index];
    if (slot.held == slot.consumed)
        return false;
    // An open slot of 2048-byte sectors is not ready while it has room, because more sectors may
    // complete the packet. Other sector sizes may go out as soon as one is committed.
    return index != writeIndex_ || Room(slot) < slot.sectorSize || slot.sectorSize != kPacketSectorSize;
}

bool CacheRingBuffer::WaitForData(std::uint64_t minBytes, int waitMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The snapshot makes only a Wake during this wait count; an earlier one does not end it.
    const std::uint64_t seen = consumerWakes_;
    consumerWaiting_ = true;
    consumerWants_ = minBytes;
    const bool came = dataCame_.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                                         [&] { return consumerWakes_ != seen || DataReadyLocked(minBytes); });
    consumerWaiting_ = false;
    return came;
}

void CacheRingBuffer::DropConsumedSlots()
{
    bool dropped = false;
    // The write slot is never reset here, even when consumed whole: a region already reserved
    // starts at its held count, and a reset would make the later Commit describe the wrong
    // sectors.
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

Projects::CacheBlock CacheRingBuffer::Peek(bool* slotClosed, std::uint32_t maxSlots)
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
    const bool closed = readIndex_ != writeIndex_ || Room(slot) < slot.sectorSize;
    if (slotClosed != nullptr)
        *slotClosed = closed;
    Projects::CacheBlock block{slot.data + static_cast<std::size_t>(slot.consumed) * slot.sectorSize,
                               slot.held - slot.consumed, slot.sectorSize};
    // Only a closed, full slot with 2048-byte sectors may be extended. After a partial Consume the
    // block still runs to the slot's end, so the next slot follows on directly.
    if (!closed || !IsFull(slot) || slot.sectorSize != kPacketSectorSize)
        return block;
    // Whole data slots that follow in memory (the ring does not wrap between
    // them) and that the writer has left go out with this one.
    std::uint32_t index = readIndex_;
    for (std::uint32_t taken = 1; taken < maxSlots; ++taken) {
        const std::uint32_t next = index + 1;
        // A block must be contiguous in memory, so it stops at the last slot instead of wrapping
        // to slot 0.
        if (next >= slots_.size() || index == writeIndex_)
            break;
        const Slot& following = slots_[next];
        if (following.sectorSize != kPacketSectorSize || !IsFull(following) || following.consumed != 0)
            break;
        block.count += following.held;
        index = next;
    }
    return block;
}

void CacheRingBuffer::Consume(std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty())
        return;
    bool passed = false;
    for (;;) {
        Slot& slot = slots_[readIndex_];
        // Takes no more than the slot has left. After a two-slot Peek, consuming 40 sectors takes
        // 32 from the first slot and 8 from the second.
        const std::uint32_t taken = std::min(count, slot.held - slot.consumed);
        slot.consumed += taken;
        count -= taken;
        if (count == 0 || readIndex_ == writeIndex_)
            break;
        // The block went on into the next slot: this one is done.
        slot.held = 0;
        slot.consumed = 0;
        readIndex_ = Next(readIndex_);
        passed = true;
    }
    DropConsumedSlots();
    UpdateFilled();
    // DropConsumedSlots signals only for slots it drops itself, so slots passed in the loop need
    // their own signal to a waiting reader.
    if (passed) {
        full_.store(false);
        ++wakeCount_;
        roomFreed_.notify_all();
    }
}

void CacheRingBuffer::Wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakeCount_;
    ++consumerWakes_;
    roomFreed_.notify_all();
    dataCame_.notify_all();
}

void CacheRingBuffer::Free()
{
    std::lock_guard<std::mutex> lock(mutex_);
    FreeLocked();
}

// Leaves slotCount_ alone, so the ring can be allocated again, and clears the end mark so that a
// new run does not look finished.
void CacheRingBuffer::FreeLocked()
{
    slots_.clear();
    AlignedFree(memory_);
    memory_ = nullptr;
    writeIndex_ = 0;
    readIndex_ = 0;
    ended_ = false;
    full_.store(false);
    filledBytes_.store(0);
}

void CacheRingBuffer::UpdateFilled()
{
    const auto count = static_cast<std::uint32_t>(slots_.size());
    const Slot& write = slots_[writeIndex_];
    // Adding count keeps the unsigned difference from going below zero: with 8 slots, write 1 and
    // read 6, (1 + 8 - 6) % 8 gives 3 slots left by the writer.
    const std::uint64_t left = (writeIndex_ + count - readIndex_) % count;
    filledBytes_.store(left * kSlotBytes + static_cast<std::uint64_t>(write.held) * write.sectorSize);
}

// The stored sum can stay short of the capacity in a full ring: 8 slots of 2352-byte sectors reach
// 7 x 65536 + 63504 = 522256 of 524288 bytes. Reporting the capacity lets a consumer waiting for a
// complete fill go on.
std::uint64_t CacheRingBuffer::GetFilledBytes() const { return full_.load() ? GetCapacity() : filledBytes_.load(); }
