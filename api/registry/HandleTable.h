// HandleTable: owns records of one type and gives them to the host by integer
// handle. Handles are slot numbers counting up from 0; a released slot stays
// empty, so a handle is never given out twice. Lookups hand out copies, so a
// record can be released on one thread while another reads its copy.
//
// Thread-safe: every operation takes the table's own lock, so hosts may call
// the handle exports from several threads without the session lock.
#pragma once

#include <climits>
#include <memory>
#include <mutex>
#include <vector>

namespace NewSDK {

template <typename Record>
class HandleTable {
public:
    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Stores a copy of record in a new slot; its handle, or -1 when the
    // handle range is used up.
    int Add(const Record& record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.size() >= static_cast<size_t>(INT_MAX))
            return -1;
        slots_.push_back(std::make_unique<Record>(record));
        return static_cast<int>(slots_.size() - 1);
    }

    // A copy of the record of a live handle into *copy; false for a handle
    // that is negative, was never given out or was released.
    bool Find(int handle, Record* copy) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Record* record = Live(handle);
        if (record == nullptr)
            return false;
        if (copy != nullptr)
            *copy = *record;
        return true;
    }

    // Deletes the record of a live handle; false otherwise.
    bool Release(int handle)
    {
        std::unique_ptr<Record> released;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (Live(handle) == nullptr)
                return false;
            released = std::move(slots_[static_cast<size_t>(handle)]);
        }
        return true;
    }

    // Deletes every record; handles given out so far stay unknown, and new
    // handles count up from 0 again (the session's end).
    void Clear()
    {
        std::vector<std::unique_ptr<Record>> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old.swap(slots_);
        }
    }

    int GetLiveCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const auto& slot : slots_)
            count += slot ? 1 : 0;
        return count;
    }

private:
    const Record* Live(int handle) const
    {
        if (handle < 0 || static_cast<size_t>(handle) >= slots_.size())
            return nullptr;
        return slots_[static_cast<size_t>(handle)].get();
    }

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Record>> slots_;
};

}  // namespace NewSDK
