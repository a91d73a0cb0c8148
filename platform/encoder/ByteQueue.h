// ByteQueue: the bounded byte queue between the thread that puts PCM into an
// encode and the thread that encodes it. Put waits while the queue is full,
// Get while it is empty; Finish ends the data, wakes both and makes every
// later Put fail, so neither side waits for the other after a failure.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace QlnEncoder {

class ByteQueue {
public:
    explicit ByteQueue(std::size_t capacity) : capacity_(capacity) {}

    // False once the queue is finished (the bytes not taken are dropped).
    bool Put(const std::uint8_t* data, std::size_t length);
    // Up to length bytes, waiting for data; 0 once finished and empty.
    std::size_t Get(std::uint8_t* data, std::size_t length);
    void Finish();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint8_t> bytes_;
    std::size_t capacity_;
    bool finished_ = false;
};

}  // namespace QlnEncoder
