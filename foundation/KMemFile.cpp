/*
 * Keeps a file's contents in one heap buffer that grows on demand, with a position shared by reads
 * and writes. Write and SetLength get room through Grow, then move the end through ExtendTo, which
 * zeroes bytes that were never written. The length stays within the capacity, but the position may
 * lie past the length after a Seek. Detach and Free both empty the object, and only Detach leaves
 * it able to grow again.
 */
#include "foundation/KMemFile.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

}  // namespace

KMemFile::KMemFile(std::size_t growStep) : growStep_(growStep) {}

KMemFile::~KMemFile() { std::free(data_); }

// The capacity grows by the smallest multiple of the grow step that reaches
// the target; on failure buffer and capacity stay as they were.
bool KMemFile::Grow(std::size_t target)
{
    if (target <= capacity_)
        return true;
    if (growStep_ == 0)
        return false;
    std::size_t missing = target - capacity_;
    // Rounds up: with a step of 16, capacity 0 and target 20, this gives 2 steps and a capacity of
    // 32.
    std::size_t steps = missing / growStep_ + (missing % growStep_ != 0 ? 1 : 0);
    if (steps > (kSizeMax - capacity_) / growStep_)
        return false;
    std::size_t newCapacity = capacity_ + steps * growStep_;
    // A failed realloc leaves the old block valid, so data_ is replaced only after the null test.
    void* grown = std::realloc(data_, newCapacity);
    if (grown == nullptr)
        return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = newCapacity;
    return true;
}

// The caller must already have capacity for newLength. Bytes from writtenFrom on are taken as
// filled: with length 10, a write of 5 bytes at 20 zeroes 10 to 19 and sets the length to 25.
void KMemFile::ExtendTo(std::size_t newLength, std::size_t writtenFrom)
{
    if (newLength <= length_)
        return;
    if (writtenFrom > length_)
        std::memset(data_ + length_, 0, (writtenFrom < newLength ? writtenFrom : newLength) - length_);
    length_ = newLength;
}

int KMemFile::Seek(std::size_t offset, int origin)
{
    std::size_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        if (offset > kSizeMax - position_)
            return -1;
        target = position_ + offset;
        break;
    case 2:
        if (offset != 0)
            return -1;
        target = length_;
        break;
    default:
        return 0;
    }
    // Only reserves room: the length is unchanged, and a later Write tries to grow again if this
    // failed.
    if (target > length_)
        Grow(target);
    position_ = target;
    return 0;
}

void KMemFile::SetLength(std::size_t n)
{
    if (!Grow(n))
        return;
    // Passing n twice zeroes the whole extension, including stale bytes left by an earlier shrink,
    // which keeps the buffer.
    if (n > length_)
        ExtendTo(n, n);
    else
        length_ = n;
    if (position_ > n)
        position_ = n;
}

std::size_t KMemFile::Read(void* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0 || position_ >= length_)
        return 0;
    std::size_t count = length_ - position_;
    if (count > size)
        count = size;
    std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
}

std::size_t KMemFile::Write(const void* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0 || size > kSizeMax - position_)
        return 0;
    std::size_t end = position_ + size;
    if (end > capacity_) {
        // Room for the write and as much again as lies before it, which
        // keeps appending amortised; just the write when that overflows.
        std::size_t target = position_ <= (kSizeMax - end) ? end + position_ : end;
        Grow(target);
        if (end > capacity_)
            return 0;
    }
    std::memcpy(data_ + position_, buffer, size);
    ExtendTo(end, position_);
    position_ = end;
    return size;
}

void KMemFile::Free()
{
    std::free(data_);
    data_ = nullptr;
    // With a zero step Grow refuses any larger capacity, so later non-empty writes return 0.
    growStep_ = 0;
    position_ = 0;
    capacity_ = 0;
    length_ = 0;
}

// The caller takes ownership of the buffer, which comes from realloc and so is released with
// std::free. The length is reset here, so it must be read beforehand.
std::uint8_t* KMemFile::Detach()
{
    std::uint8_t* data = data_;
    data_ = nullptr;
    position_ = 0;
    capacity_ = 0;
    length_ = 0;
    return data;
}
