// ItemReadAhead: keeps the system reading the burn items ahead of the one
// the cacher is copying. A small pool of threads calls ReadAhead of the
// items that follow it, in disc order, up to a window of items and bytes, so
// that on a tree of many small files the opening and reading of the next
// files overlaps the copying and writing of the current ones. The pool only
// asks the system to read (each item's ReadAhead); the cacher still reads
// every item itself, in order, so the order on the disc, the sector counts,
// the events and the handling of read errors stay the cacher's.
//
// Threads: Reached is called by the cacher's thread; the pool's threads take
// items under the mutex, each item once. Stop wakes and joins them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/KThread.h"

class BurnItemList;

namespace Projects {

class ItemReadAhead {
public:
    static constexpr unsigned kThreads = 2;
    static constexpr std::size_t kItemsAhead = 64;
    static constexpr std::uint64_t kBytesAhead = 32ull << 20;
    // Idle threads are woken once this many items wait for them.
    static constexpr std::size_t kWakeBatch = 16;

    // items: not owned; read (sector counts, ReadAhead) while the pool runs.
    explicit ItemReadAhead(const BurnItemList* items);
    ~ItemReadAhead();
    ItemReadAhead(const ItemReadAhead&) = delete;
    ItemReadAhead& operator=(const ItemReadAhead&) = delete;

    // Starts the pool; false when no thread could be started (the cacher
    // then reads without read-ahead).
    bool Start();
    // The cacher begins item index: the pool may go on up to the window
    // behind it; items before it are no longer worth reading ahead.
    void Reached(std::size_t index);
    // Stops the pool and waits for its threads.
    void Stop();

private:
    class Worker : public KThread {
    public:
        explicit Worker(ItemReadAhead& owner) : owner_(owner) {}
        ~Worker() override;
        void Run() override { owner_.Work(); }

    private:
        ItemReadAhead& owner_;
    };

    void Work();

    const BurnItemList* items_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 1;   // the next item to read ahead; under mutex_
    std::size_t limit_ = 0;  // items below this may be read ahead; under mutex_
    // Cacher thread only: the item being cached, the end of the window
    // behind it, the bytes of the items in the window and the sizes of the
    // items the window has reached.
    std::size_t current_ = 0;
    std::size_t windowEnd_ = 1;
    std::uint64_t windowBytes_ = 0;
    std::vector<std::uint64_t> sizes_;
    bool stop_ = false;  // under mutex_
    unsigned idle_ = 0;  // threads waiting for items; under mutex_
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace Projects
