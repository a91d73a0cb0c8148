/*
 * Moves bytes from a producer to a consumer through a ring whose free space and contents are
 * tracked by two positions. Write and Read each loop over three steps: wait for an event, take a
 * position and a byte count under the lock, then copy without it and move the position under it
 * again. The events mirror the positions, so a change to read_ or write_ must update
 * spaceAvailable_ and dataAvailable_ under the same lock. SetSize comes first, since the copies
 * use ring_ and size_ unlocked.
 */
#include "devices/reader/KCircularBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/KException.h"

// Write and Read wait on condition_ for several events at once, so each event needs it as a
// waiter.
KCircularBuffer::KCircularBuffer()
{
    endOfData_.AddWaiter(&condition_);
    reset_.AddWaiter(&condition_);
    spaceAvailable_.AddWaiter(&condition_);
    dataAvailable_.AddWaiter(&condition_);
}

// condition_ is declared after the events and is therefore destroyed before them, while they would
// still point to it.
KCircularBuffer::~KCircularBuffer()
{
    // The events are set as they go; they must not reach the condition then.
    endOfData_.RemoveWaiter(&condition_);
    reset_.RemoveWaiter(&condition_);
    spaceAvailable_.RemoveWaiter(&condition_);
    dataAvailable_.RemoveWaiter(&condition_);
}

// Equal positions mean empty, which is why one byte always stays unused. With size_ 8, read_ 6 and
// write_ 2, 8 - 6 + 2 = 4 bytes are used and 8 - 1 - 4 = 3 are free.
std::uint32_t KCircularBuffer::UsedBytes() const { return write_ >= read_ ? write_ - read_ : size_ - read_ + write_; }

std::uint32_t KCircularBuffer::FreeBytes() const { return size_ == 0 ? 0 : size_ - 1 - UsedBytes(); }

// The lower bound of 1 matters for rings under 4 bytes, where the quarter rounds to 0. An emptied
// ring reaches this mark at every permitted size.
std::uint32_t KCircularBuffer::WakeRoom() const { return std::max<std::uint32_t>(1, size_ / 4); }

void KCircularBuffer::SetSize(std::uint32_t bytes)
{
    if (bytes < 2)
        throw KException(Result::GeneralError, KString(u"Invalid ring size"));
    KScopedLock lock(*this);
    // Not zeroed: a byte is read only after it was written.
    ring_.reset(new std::uint8_t[bytes]);
    size_ = bytes;
    read_ = write_ = 0;
    endOfData_.Reset();
    dataAvailable_.Reset();
    spaceAvailable_.Set();
}

bool KCircularBuffer::Write(const void* data, std::uint32_t length)
{
    const auto* from = static_cast<const std::uint8_t*>(data);
    std::uint32_t done = 0;
    // End of data before space: nobody reads what would be written after it.
    const std::vector<KEvent*> events = {&reset_, &endOfData_, &spaceAvailable_};
    while (done < length) {
        // Index 2 is spaceAvailable_; the other two end the write.
        if (WaitForAnyEvent(events, &condition_) != 2)
            return false;
        std::uint32_t at = 0;
        std::uint32_t m = 0;
        {
            KScopedLock lock(*this);
            if (size_ == 0 || reset_.IsSet())
                return false;
            m = std::min(FreeBytes(), length - done);
            at = write_;
        }
        // The free part belongs to the writer: copied without the lock.
        const std::uint32_t first = std::min(m, size_ - at);
        // With size_ 8, read_ 2, at 6 and m 3, two bytes go to offsets 6 and 7 and one to offset
        // 0; write_ becomes 9 % 8 = 1 and the ring is full.
        std::memcpy(ring_.get() + at, from + done, first);
        std::memcpy(ring_.get(), from + done + first, m - first);
        KScopedLock lock(*this);
        // A Reset during the copy has put both positions to 0; storing write_ now would undo that.
        if (reset_.IsSet())
            return false;
        write_ = (at + m) % size_;
        done += m;
        if (FreeBytes() == 0)
            spaceAvailable_.Reset();
        if (m > 0)
            dataAvailable_.Set();
    }
    return true;
}

std::int32_t KCircularBuffer::TakeFromRing(std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t at = 0;
    std::uint32_t m = 0;
    {
        KScopedLock lock(*this);
        if (reset_.IsSet())
            return -1;
        m = std::min(UsedBytes(), length);
        at = read_;
    }
    // The filled part belongs to the reader: copied without the lock.
    const std::uint32_t first = std::min(m, size_ - at);
    std::memcpy(data, ring_.get() + at, first);
    std::memcpy(data + first, ring_.get(), m - first);
    KScopedLock lock(*this);
    if (reset_.IsSet())
        return -1;
    read_ = (at + m) % size_;
    if (UsedBytes() == 0)
        dataAvailable_.Reset();
    // A ring of 64 bytes that was filled to 63 lets its writer go on at 16 free bytes.
    if (m > 0 && FreeBytes() >= WakeRoom())
        spaceAvailable_.Set();
    return static_cast<std::int32_t>(m);
}

std::int32_t KCircularBuffer::Read(void* data, std::uint32_t length, bool fill)
{
    auto* to = static_cast<std::uint8_t*>(data);
    // The count is answered as int32_t; a larger one would turn negative and pass for a failure.
    length = std::min<std::uint32_t>(length, 0x7FFFFFFF);
    std::uint32_t done = 0;
    {
        KScopedLock lock(*this);
        // Without a ring no data could arrive, and the wait below would not end by itself.
        if (size_ == 0)
            return length == 0 ? 0 : -1;
    }
    // Data ranks before end of data, so that the rest is drained first.
    const std::vector<KEvent*> events = {&reset_, &dataAvailable_, &endOfData_};
    while (done < length) {
        const unsigned which = WaitForAnyEvent(events, &condition_);
        if (which == 0)
            return -1;
        if (which == 2)
            return done > 0 ? static_cast<std::int32_t>(done) : -1;
        const std::int32_t m = TakeFromRing(to + done, length - done);
        if (m < 0)
            return -1;
        done += static_cast<std::uint32_t>(m);
        if (!fill && m > 0)
            break;
    }
    return static_cast<std::int32_t>(done);
}

void KCircularBuffer::Reset()
{
    // SetSize does not clear reset_ either, so the abort outlasts a new ring.
    reset_.Set();
    KScopedLock lock(*this);
    read_ = write_ = 0;
    endOfData_.Reset();
    spaceAvailable_.Set();
    dataAvailable_.Reset();
}

void KCircularBuffer::SetEndOfData() { endOfData_.Set(); }

bool KCircularBuffer::IsEndOfData() { return endOfData_.IsSet(); }
