// CacheRingBuffer: the ring of 64 KB slots between the cacher's reader thread
// (Reserve, Commit) and the write loop on the job thread (Peek, Consume).
// One page-aligned allocation, so that each slot can go to the recorder as it
// is. A slot holds sectors of one size only: 32 of 2048 bytes, 27 of 2352,
// 26 of 2448.
//
// The write slot never moves onto the read slot: the ring is full when the
// write slot has no room for one more sector (or holds another sector size)
// and the next slot is the read slot. A region handed out by Reserve keeps its
// place in the write slot until its Commit; the reader fills it without the
// lock, which is safe because the consumer sees only committed sectors. A
// partial Consume advances a per-slot offset and never moves data, so a
// region reserved in the same slot stays valid and a later Commit still
// describes exactly the sectors that were written.
//
// Neither side polls: a reader that finds the ring full waits on a condition
// that Consume signals, and the consumer waits on one that Commit, SetEnd and
// Wake signal (Commit only when what the consumer waits for has come).
//
// Every operation takes the ring's mutex; GetFilledBytes reads an atomic kept
// up to date under it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/cache/ICacher.h"

class CacheRingBuffer {
public:
    static constexpr std::uint32_t kSlotBytes = 65536;

    using AllocateFunction = void* (*)(std::size_t size, std::size_t alignment);

    // Slot count = cacheBytes / 65536. allocate obtains the ring's memory
    // (freed with AlignedFree); tests pass one that fails.
    explicit CacheRingBuffer(std::uint32_t cacheBytes, AllocateFunction allocate = nullptr);
    ~CacheRingBuffer();
    CacheRingBuffer(const CacheRingBuffer&) = delete;
    CacheRingBuffer& operator=(const CacheRingBuffer&) = delete;

    struct Region {
        std::uint8_t* data = nullptr;
        std::uint32_t bytes = 0;
    };

    // Frees an earlier allocation and allocates slot count x 64 KB, halving
    // the slot count after each failure while it is at least 2. False when
    // there are fewer than 2 slots or nothing could be had.
    bool Allocate();
    // Room for whole sectors of sectorSize (1..65536) in the write slot, or an
    // empty region when the ring is full. With waitMs > 0 a full ring waits up
    // to waitMs for the consumer to free a slot (or for Wake) and tries once
    // more.
    Region Reserve(std::uint32_t sectorSize, int waitMs = 0);
    // The reader wrote count sectors into the region of the last Reserve.
    void Commit(std::uint32_t count);
    // The reader has committed all it will: the consumer may take the last
    // short slot, and a consumer waiting for data returns.
    void SetEnd();
    // The sectors at the front of the ring that are not consumed yet (count 0
    // when there are none). *slotClosed: the writer has left that slot, so no
    // more sectors will join the block. With maxSlots above 1 a closed full
    // slot of 2048-byte sectors goes out together with the full slots of
    // such sectors that follow it in memory, up to maxSlots slots in all.
    Projects::CacheBlock Peek(bool* slotClosed = nullptr, std::uint32_t maxSlots = 1);
    // Removes count sectors from the front of the ring (across slots when a
    // block of several slots was peeked).
    void Consume(std::uint32_t count);
    // Consumer side: waits up to waitMs until the ring holds at least
    // minBytes, or (minBytes 0) until a block is ready: a slot the writer has
    // left, a slot of sectors other than 2048 bytes, or the last slot after
    // SetEnd. Also returns on SetEnd and Wake. True when that came, false
    // after waitMs.
    bool WaitForData(std::uint64_t minBytes, int waitMs);
    // Ends a Reserve that waits for room and a WaitForData.
    void Wake();
    // Frees the slots; both indices 0.
    void Free();

    // Slots the writer has left count whole, the write slot by its sectors;
    // the whole capacity while the reader waits for room.
    std::uint64_t GetFilledBytes() const;
    std::uint64_t GetCapacity() const { return static_cast<std::uint64_t>(slotCount_.load()) * kSlotBytes; }
    std::uint32_t GetSlotCount() const { return slotCount_.load(); }

private:
    struct Slot {
        std::uint8_t* data = nullptr;
        std::uint32_t held = 0;      // sectors committed
        std::uint32_t consumed = 0;  // of those, sectors taken out by the consumer
        std::uint32_t sectorSize = 0;
    };

    // Sectors of this size leave the ring in whole slots (data packets).
    static constexpr std::uint32_t kPacketSectorSize = 2048;

    static std::uint32_t Room(const Slot& slot) { return kSlotBytes - slot.held * slot.sectorSize; }
    static bool IsFull(const Slot& slot) { return slot.held * slot.sectorSize == kSlotBytes; }
    std::uint32_t Next(std::uint32_t index) const { return (index + 1) % static_cast<std::uint32_t>(slots_.size()); }
    // Moves the read index past slots that are consumed whole and that the
    // writer has left. Under mutex_.
    void DropConsumedSlots();
    void UpdateFilled();  // under mutex_
    void FreeLocked();    // under mutex_
    // What a consumer in WaitForData waits for has come. Under mutex_.
    bool DataReadyLocked(std::uint64_t minBytes) const;

    AllocateFunction allocate_;
    mutable std::mutex mutex_;
    std::condition_variable roomFreed_;
    std::uint64_t wakeCount_ = 0;  // Consume or Wake happened; under mutex_
    std::condition_variable dataCame_;
    std::uint64_t consumerWakes_ = 0;  // Wake happened; under mutex_
    bool consumerWaiting_ = false;     // under mutex_
    std::uint64_t consumerWants_ = 0;  // minBytes of the waiting consumer; under mutex_
    bool ended_ = false;               // under mutex_
    std::uint8_t* memory_ = nullptr;
    std::atomic<std::uint32_t> slotCount_;
    std::uint32_t writeIndex_ = 0;
    std::uint32_t readIndex_ = 0;
    std::vector<Slot> slots_;
    std::atomic<std::uint64_t> filledBytes_{0};
    std::atomic<bool> full_{false};
};
