// ItemReadAhead: opens the burn items ahead of the one the cacher is
// copying. A small pool of threads creates the readers of the items that
// follow it (each item's CreateReaderAhead), in disc order and up to a window
// of items and bytes, so that on a tree of many small files the opening of
// the next files, and the system's reading of their data, overlaps the
// copying and writing of the current ones. The cacher takes each reader over
// when it comes to its item (Take) and reads it itself, in order, so the
// order on the disc, the sector counts, the events and the handling of read
// errors stay the cacher's. An item that cannot be opened ahead, or whose
// turn comes before the pool has opened it, is opened by the cacher as before.
//
// Addresses: a reader is created with the address where its item begins,
// known from the item being copied and the sector counts of the items
// between; the pool stops at an item that cannot tell its count until the
// cacher has passed it.
//
// Threads: Take is called by the cacher's thread; the pool's threads take
// items under the mutex, each item once. Stop wakes and joins them and
// deletes the readers nobody took and those retired.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/KThread.h"

class BurnItemList;
class IReader;

namespace Projects {

class ItemReadAhead {
public:
    static constexpr unsigned kThreads = 2;
    static constexpr std::size_t kItemsAhead = 128;
    static constexpr std::uint64_t kBytesAhead = 32ull << 20;
    // Idle threads are woken once this many items, or retired readers, wait
    // for them.
    static constexpr std::size_t kWakeBatch = 32;

    // items: not owned; read (sector counts, CreateReaderAhead) while the
    // pool runs.
    explicit ItemReadAhead(const BurnItemList* items);
    ~ItemReadAhead();
    ItemReadAhead(const ItemReadAhead&) = delete;
    ItemReadAhead& operator=(const ItemReadAhead&) = delete;

    // Starts the pool; false when no thread could be started (the cacher
    // then opens every item itself).
    bool Start();
    // The cacher comes to item index, which begins at address: the reader
    // made ahead for it, or null when there is none yet (the cacher never
    // waits for the pool). Readers made for items before index are deleted;
    // the pool goes on behind index.
    std::unique_ptr<IReader> Take(std::size_t index, std::int32_t address);
    // The cacher is done with a reader it took: the pool deletes it (closing
    // a file costs the cacher's thread time it needs for the next item).
    void Retire(std::unique_ptr<IReader> reader);
    // Stops the pool, waits for its threads and deletes the readers left.
    void Stop();

private:
    enum class State : std::uint8_t { kWaiting, kOpening, kReady, kNone };

    struct Slot {
        State state = State::kWaiting;
        std::int32_t address = 0;   // where the item begins, once known
        std::int32_t openedAt = 0;  // the address its reader was made with
        std::unique_ptr<IReader> reader;
    };

    class Worker : public KThread {
    public:
        explicit Worker(ItemReadAhead& owner) : owner_(owner) {}
        ~Worker() override;
        void Run() override { owner_.Work(); }

    private:
        ItemReadAhead& owner_;
    };

    void Work();
    // Extends the window behind current_ and the addresses known in it.
    // Cacher thread, under mutex_.
    void ExtendWindow();

    const BurnItemList* items_;
    std::mutex mutex_;
    std::condition_variable work_;  // a worker may take an item
    // Under mutex_: the slots of the items, the item being copied, the next
    // item for the pool, the end of the window, the end of the items whose
    // address is known, the window's bytes.
    std::vector<Slot> slots_;
    std::size_t current_ = 0;
    std::size_t next_ = 1;
    std::size_t windowEnd_ = 1;
    std::size_t addressesEnd_ = 0;
    std::uint64_t windowBytes_ = 0;
    std::vector<std::uint32_t> counts_;  // the items' sector counts, from Start
    std::vector<std::unique_ptr<IReader>> retired_;
    unsigned idle_ = 0;
    bool stop_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace Projects
