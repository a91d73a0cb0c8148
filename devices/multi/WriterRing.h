// WriterRing: the ring of 64 KB slots that one job thread fills and the
// writer threads of a multi-recorder write empty, each at its own pace.
//
// Every block is copied once into a slot; the slot keeps a count of the
// readers that have not written it yet and is free again when that count is
// 0. Each reader has its own position and takes the slots in order. The ring
// holds at most slot count - 1 blocks, so that the write index never runs
// onto a slot that is still in use.
//
// Threads: Put, WaitUntilDrained, BufferState, Finish and Stop come from the
// job thread; Take and Release from the writer threads. All state is guarded
// by one mutex (a leaf lock); the block data are written by Put before the
// slot becomes visible and read by the readers outside the lock, which is safe
// because a slot is not refilled until every reader has released it. Waiting
// readers sleep on a condition that Put, Finish and Stop signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace DrvLib {

class WriterRing {
public:
    static constexpr std::uint32_t kSlotBytes = 65536;
    static constexpr std::uint32_t kDefaultSlots = 32;

    // One block as a reader sees it.
    struct Block {
        std::int32_t lba = 0;
        std::uint32_t count = 0;   // sectors
        std::uint32_t length = 0;  // bytes; 0: nothing taken
        const std::uint8_t* data = nullptr;
    };

    // What a reader is told to do next.
    enum class Next { Write, Finished, Stopped };

    WriterRing() = default;
    WriterRing(const WriterRing&) = delete;
    WriterRing& operator=(const WriterRing&) = delete;

    // Allocates slots x 64 KB, halving the count while that fails (down to
    // 2 slots); sets the number of readers. False when even 2 slots cannot be
    // had. slots is the first count tried.
    bool Allocate(std::uint32_t readers, std::uint32_t slots = kDefaultSlots);

    // Copies one block of 1 to 65536 bytes into the next slot; false when the
    // ring is full (the slot at the write index or the one after it is in use).
    bool Put(std::int32_t lba, std::uint32_t count, const std::uint8_t* data, std::uint32_t length);

    // Waits until the slot at the reader's position holds a block (Write, with
    // the block), or the ring has been told to finish and the reader has
    // caught up (Finished), or to stop (Stopped).
    Next Take(std::uint32_t reader, Block* block);
    // The reader is done with the slot at its position: the slot's count goes
    // down (the slot is free at 0) and the reader moves on.
    void Release(std::uint32_t reader);
    // Sleeps up to ms unless the ring is told to stop; false when stopped.
    bool Pause(int ms);

    // Waits until every block put has been released by every reader; false
    // when the ring was stopped first.
    bool WaitUntilDrained();
    // No more blocks come: readers that have caught up end.
    void Finish();
    // Every reader ends as soon as it looks; Put refuses from now on.
    void Stop();
    bool IsStopped();

    // Size and free space in bytes.
    void BufferState(std::uint32_t* total, std::uint32_t* freeBytes);
    std::uint32_t GetSlotCount();

private:
    struct Slot {
        std::int32_t lba = 0;
        std::uint32_t references = 0;  // readers that have not written it; 0 = free
        std::uint32_t count = 0;
        std::uint32_t length = 0;
        std::uint8_t* data = nullptr;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t readers_ = 0;
    std::uint32_t readIndex_ = 0;
    std::uint32_t writeIndex_ = 0;
    std::uint32_t slotCount_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> positions_;  // per reader: the next slot it writes
    bool finishing_ = false;
    bool stopped_ = false;
};

}  // namespace DrvLib
