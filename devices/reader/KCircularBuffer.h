// KCircularBuffer: the blocking byte ring between one producer thread (that
// reads a disc) and one consumer thread (that writes a file or a recorder).
//
// The base mutex guards the positions and is a leaf lock apart from the
// events set under it. Bytes are copied without it: the free part of the
// ring belongs to the one writer, the filled part to the one reader, and a
// position moves only once its bytes are copied. Waiting happens outside it, on four events through one
// condition, so Reset and SetEndOfData from any thread wake both sides.
// Reset aborts for good: afterwards every Write answers false and every Read
// -1. After SetEndOfData the consumer still drains what was written before.
// The ring holds at most size - 1 bytes. A writer that found the ring full
// goes on once a quarter of it is free, not at every read, so that a
// producer faster than its consumer does not wake for every block taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/KEvent.h"
#include "foundation/KMutex.h"

class KCircularBuffer : public KMutex {
public:
    KCircularBuffer();
    virtual ~KCircularBuffer();

    // Replaces the ring by an empty one of bytes bytes (at least 2, else
    // KException Result::GeneralError (4)) and clears end-of-data. Call it
    // before the threads start.
    void SetSize(std::uint32_t bytes);
    // Blocks until all of data is in the ring. False, with the rest dropped,
    // after Reset or SetEndOfData (or without a ring).
    bool Write(const void* data, std::uint32_t length);
    // Without fill: waits for data and copies what is there, up to length.
    // With fill: waits until length bytes were copied. Answers the bytes
    // copied; -1 after Reset, and at end of data when nothing was copied.
    // End of data cuts a filling read short and answers what it copied.
    std::int32_t Read(void* data, std::uint32_t length, bool fill);
    // Aborts both sides, now and for every later call.
    void Reset();
    // The producer has finished or stopped.
    void SetEndOfData();
    bool IsEndOfData();

private:
    std::uint32_t UsedBytes() const;
    std::uint32_t FreeBytes() const;
    // The free bytes that let a waiting writer go on.
    std::uint32_t WakeRoom() const;
    // One copy of up to length bytes out of the ring: the bytes copied, -1
    // after Reset.
    std::int32_t TakeFromRing(std::uint8_t* data, std::uint32_t length);

    std::unique_ptr<std::uint8_t[]> ring_;
    std::uint32_t size_ = 0;
    std::uint32_t read_ = 0;
    std::uint32_t write_ = 0;
    KEvent reset_{false, true};
    KEvent spaceAvailable_{true, true};
    KEvent dataAvailable_{false, true};
    KEvent endOfData_{false, true};
    KCondition condition_{true, false};
};
