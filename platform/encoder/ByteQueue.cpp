/*
 * Hands bytes from one thread to another in order through a bounded deque. Both sides share one
 * mutex and one condition variable, so each change wakes all waiters and each rechecks its own
 * condition.
 */
#include "ByteQueue.h"

#include <algorithm>

namespace QlnEncoder {

bool ByteQueue::Put(const std::uint8_t* data, std::size_t length)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (length > 0) {
        changed_.wait(lock, [&] { return finished_ || bytes_.size() < capacity_; });
        if (finished_)
            return false;
        // Takes only what fits: with capacity 100, 90 bytes held and 25 to put, 10 go in now and
        // 15 wait for a Get.
        const std::size_t n = std::min(length, capacity_ - bytes_.size());
        bytes_.insert(bytes_.end(), data, data + n);
        data += n;
        length -= n;
        changed_.notify_all();
    }
    return !finished_;
}

std::size_t ByteQueue::Get(std::uint8_t* data, std::size_t length)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || !bytes_.empty(); });
    // Finish leaves bytes_ alone, so the remaining data still comes out before the final 0.
    const std::size_t n = std::min(length, bytes_.size());
    std::copy_n(bytes_.begin(), n, data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    changed_.notify_all();
    return n;
}

void ByteQueue::Finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

}  // namespace QlnEncoder
