// Burn items over bytes in memory and the byte patterns tests fill them
// with, for the tests of the burn engine and of what is built on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "filesystems/image/IBurnItem.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace enginetest {

// A burn item over bytes in memory. count: the sector count it promises
// (kUnknownSectorCount allowed); failAfter: the reader fails (-1) once it
// has delivered that many bytes; readDelayMs: each read takes that long.
// With opensAhead its reader may be made ahead (CreateReaderAhead); those
// calls are counted and passed to onOpenAhead with the address.
class MemoryItem : public IBurnItem {
public:
    MemoryItem(std::string name, std::vector<std::uint8_t> data, std::uint32_t sectorSize, std::uint32_t count)
        : name_(std::move(name)), data_(std::move(data)), sectorSize_(sectorSize), count_(count)
    {
    }

    IReader* CreateReader(std::int32_t startAddress) override
    {
        startAddress_ = startAddress;
        if (throwOnCreate)
            throw KException(Result::GeneralError, KString("cannot open"));
        if (noReader)
            return nullptr;
        return new Reader(this);
    }
    std::uint32_t GetSectorCount() override { return count_; }
    KString GetName() override { return KString(name_.c_str()); }
    IReader* CreateReaderAhead(std::int32_t startAddress) override
    {
        if (!opensAhead)
            return nullptr;
        ++opensAheadCalls;
        if (onOpenAhead)
            onOpenAhead(startAddress);
        return new Reader(this);
    }

    std::int32_t startAddress_ = -1;
    std::size_t failAfter = SIZE_MAX;
    bool throwOnCreate = false;
    bool noReader = false;
    int readDelayMs = 0;
    bool opensAhead = false;
    std::atomic<int> opensAheadCalls{0};
    std::function<void(std::int32_t)> onOpenAhead;

private:
    class Reader : public IReader {
    public:
        explicit Reader(MemoryItem* item) : item_(item) {}
        std::int32_t Read(void* buffer, std::uint32_t byteCount) override
        {
            if (item_->readDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(item_->readDelayMs));
            if (position_ >= item_->failAfter)
                return -1;
            const std::size_t n = std::min<std::size_t>(byteCount, item_->data_.size() - position_);
            if (n > 0)
                std::memcpy(buffer, item_->data_.data() + position_, n);
            position_ += n;
            return static_cast<std::int32_t>(n);
        }
        std::uint32_t GetSectorSize() override { return item_->sectorSize_; }

    private:
        MemoryItem* item_;
        std::size_t position_ = 0;
    };

    std::string name_;
    std::vector<std::uint8_t> data_;
    std::uint32_t sectorSize_;
    std::uint32_t count_;
};

// n bytes of a pattern that differs per position and per seed.
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

}  // namespace enginetest
