// RingProducer: the reader thread of the jobs that copy a disc's data into a
// local file (image creation, track saving, file import). It reads the disc
// into a blocking ring that the job thread empties into the file.
//
// The producer always ends the ring's data, also when its body throws, and
// keeps the result code of a read that failed, so that the job thread never
// waits for data that will not come and never takes a short read for a
// complete one. Its owner declares it after the ring: destroying it resets
// the ring (which ends a producer still writing) and joins the thread, so the
// ring is never freed under a running producer.
//
// Threads: Fill runs on the producer thread; Start, Stop, GetError and the
// destructor on the job thread. The ring is the only state they share besides
// the atomic error code.
#pragma once

#include <atomic>
#include <cstdint>

#include "devices/reader/DiscReader.h"
#include "devices/reader/KCircularBuffer.h"
#include "foundation/KThread.h"

namespace Projects {

// The ring of track saving and file import (image creation uses 8 MB).
constexpr std::uint32_t kReadbackRingBytes = 20971520;
// The largest disc read: 32 sectors of 2048 bytes, 27 of 2352.
constexpr std::uint32_t kReadbackRequestBytes = 65536;
// How long the read-back jobs wait for the medium.
constexpr std::uint32_t kReadbackReadyTimeoutMs = 5000;

// Sets the recorder's read speed to its maximum (best effort).
void SetMaximumReadSpeed(DrvLib::MMDevice& device);

class RingProducer : public KThread {
public:
    explicit RingProducer(KCircularBuffer& ring) : ring_(ring) {}
    // Resets the ring and joins the thread.
    ~RingProducer() override;

    // Starts the thread joinable, at the job thread's priority; false when it
    // cannot be started (the ring then holds the end of data).
    bool StartReading();
    // Resets the ring (the producer stops at its next write) and joins.
    void Stop();
    // Joins a producer that has ended its data.
    void Finish() { Join(); }
    // 0, or the code of the read that ended the data early; valid after the
    // end of data was seen.
    int GetError() const { return error_.load(); }
    // True when that error is a read the recorder failed (FailRead): the
    // recorder is to blame, not the producer or the ring. Asked once the
    // producer is joined (Finish or Stop).
    bool ReadFailed() const { return readFailed_.load(); }

protected:
    // The thread body: reads and writes into the ring until done or refused. A
    // KException's code, any other exception as Result::GeneralError (4),
    // becomes the error.
    virtual void Fill() = 0;
    // Records the error of a failed read of device (its sense as a result
    // code, Result::GeneralError (4) when the sense names none).
    void FailRead(DrvLib::MMDevice& device);
    // Keeps code as the error unless one stands; true when it was kept.
    bool Fail(int code);
    // Writes bytes into the ring; false once the ring was reset.
    bool Put(const void* data, std::uint32_t length) { return ring_.Write(data, length); }
    // Reads count sectors from first into the ring, in requests of at most
    // 64 KB, with the options (null: DrvLib::ReadBackOptions) and the
    // receiver of unreadable sectors (null: none, so that a sector that
    // cannot be read ends the run). A failed read ends the run with its
    // error (FailRead); nothing after it goes into the ring. False when the
    // run ended early (a failed read or a reset ring).
    bool ReadRun(DrvLib::MMDevice& device, std::uint32_t first, std::uint32_t count, std::uint32_t sectorSize,
                 const DrvLib::DiscReaderOptions* options = nullptr, DrvLib::IReadErrorsCallBacks* receiver = nullptr);

private:
    void Run() final;

    KCircularBuffer& ring_;
    std::atomic<int> error_{0};
    std::atomic<bool> readFailed_{false};
};

}  // namespace Projects
