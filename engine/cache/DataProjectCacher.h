// DataProjectCacher: the cacher of a write task. Its reader thread walks a
// list of burn items in disc order, opens each item's reader at the disc
// address where the item begins and copies the item's sectors into the cache
// ring; the write loop takes them out as write packets (GetBlock,
// ReleaseBlock).
//
// Every item occupies exactly its sector count on the disc, so that the
// addresses the file-system layout gave to later items stay right: a reader
// that delivers fewer sectors (a file that shrank, a read error, a source that
// cannot be opened) sets the error flag and ends the caching; the write task
// then fails with Result::SenseUnrecoveredReadError (246) instead of burning
// shifted data. Only items of unknown size (compressed files) occupy what
// their reader delivers.
//
// While it copies an item, a small read-ahead pool (ItemReadAhead) opens the
// items behind it and has the system read their data, so that opening and
// reading the next files overlaps copying and writing.
//
// Threads: the reader thread fills the ring; the job thread empties it. The
// flags and the sleep time are atomics; the ring has its own mutex. GetBlock
// decides on what it saw under the ring's mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/cache/CacheRingBuffer.h"
#include "engine/cache/ICacher.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KString.h"
#include "foundation/KThread.h"

class BurnItemList;
class CallBacks;
class IBurnItem;
class IReader;

namespace Projects {

class ItemReadAhead;

class DataProjectCacher : public ICacher, public KThread {
public:
    // items: not owned, read when the thread runs. allocate as for the ring.
    DataProjectCacher(std::uint32_t cacheBytes, std::uint64_t totalSize, const BurnItemList* items, CallBacks* sink,
                      CacheRingBuffer::AllocateFunction allocate = nullptr);
    // Stops the thread when it still runs.
    ~DataProjectCacher() override;

    bool Start(std::int32_t address) override;
    void Stop() override;
    std::uint64_t GetTotalSize() override { return totalSize_; }
    float GetFillRatio() override;
    CacheBlock GetBlock() override;
    void ReleaseBlock(const CacheBlock& block) override { ring_.Consume(block.count); }
    void SetSleep(std::int32_t milliseconds) override { sleepMs_.store(milliseconds); }
    bool IsFinished() override { return finished_.load(); }
    bool HasError() override { return error_.load(); }
    bool WaitForBlock(int waitMs) override;
    bool WaitForFill(float ratio, int waitMs) override;
    void Wake() override { ring_.Wake(); }
    void SetBlockSlots(std::uint32_t slots) override { blockSlots_.store(slots < 1 ? 1 : slots); }
    int GetErrorCode() override;

    std::int32_t GetSleep() const { return sleepMs_.load(); }
    std::uint32_t GetSlotCount() const { return ring_.GetSlotCount(); }

protected:
    void Run() override;

private:
    // Reads item index, through the reader the read-ahead pool opened for it
    // when there is one; false when caching must end (error or stop).
    bool CacheItem(std::size_t index, ItemReadAhead& readAhead);
    // Copies exactly count sectors of the reader into the ring.
    void CacheSectors(IReader* reader, std::uint32_t sectorSize, std::uint32_t count);
    // Copies what the reader delivers; at least one sector.
    void CacheToEnd(IReader* reader, std::uint32_t sectorSize);
    // Room in the ring, waiting while it is full; empty when stopped.
    CacheRingBuffer::Region ReserveRoom(std::uint32_t sectorSize);
    // n bytes were read into region: zero-fills the last sector, commits.
    std::uint32_t CommitRead(const CacheRingBuffer::Region& region, std::uint32_t n, std::uint32_t sectorSize);
    // The burn fails: line is logged as an error.
    void Fail(const KString& line);
    // An item's reader threw: its code is the error's.
    void Fail(const KException& e, const KString& line);
    void Log(const KString& line, int level = LogLevel::Normal);

    CacheRingBuffer ring_;
    const BurnItemList* items_;
    std::int32_t address_ = 0;  // reader thread only once started
    std::uint64_t totalSize_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::int32_t> sleepMs_{10};
    std::atomic<bool> error_{false};
    std::atomic<std::uint32_t> blockSlots_{1};
    std::atomic<int> errorCode_{0};  // a reader's KException code, set before error_
    CallBacks* sink_;
};

}  // namespace Projects

// A cacher over items for a write task's factory, which takes it over.
Projects::DataProjectCacher* CreateDataProjectCacher(std::uint32_t cacheBytes, std::uint64_t totalSize,
                                                     const BurnItemList* items, CallBacks* sink);
