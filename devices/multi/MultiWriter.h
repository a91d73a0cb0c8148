// MultiWriter: writes the same data to several recorders at once. The
// multi-recorder device hands it every block of a job; the writer copies the
// block once into a ring of 64 KB slots (WriterRing), and one WriterThread per
// member recorder writes the slots to its recorder in order, at its own pace.
// A slot is free again when every thread has written it, so the slowest
// recorder sets the pace only once the ring is full.
//
// For raw writing and session-at-once writing whose lead-in carries host data
// (the lead-in flag) every recorder starts at its own lead-in, whose position
// differs between discs: a thread drops the part of a block that lies before
// its recorder's first writable address.
//
// A recorder that keeps refusing a block is given up after the attempts a
// single recorder gets in the write loop of a job, by the kind of refusal
// (DrvLib::ClassifyWriteRefusal): a busy recorder 10000 answers 10 ms apart,
// a refusal that says nothing (time-out, no sense, not ready for a cause that
// does not pass by itself) 3 attempts 1 s apart, other errors 100 attempts
// 10 ms apart. Its thread then stops writing to it, keeps
// releasing the slots so that the other recorders go on, and every later Put
// fails with that recorder's sense data (GetFailedMember names it), so the job
// ends with the recorder's own error instead of waiting for ever.
//
// Threads: the job thread calls Put, Finish and GetBufferState; each writer
// thread calls only its own recorder's Write10, FlushCache and the lead-in
// query. Destroying the writer without Finish stops and joins the threads
// before the recorders can go away.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/multi/WriterRing.h"
#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/WriteRefusal.h"
#include "foundation/KThread.h"

struct MSF;

namespace DrvLib {

class MMDevice;

class IMultiWriter {
public:
    // Queues one block of 1 to 65536 bytes; never blocks. False when the ring
    // is full (sense 02/04/07: retry), when a member has failed (that member's
    // sense), or for an empty block (05/24/00). sense: kSenseBufferSize bytes,
    // cleared on success.
    virtual bool Put(std::int32_t lba, std::uint16_t count, CommandBuffer* buffer, std::uint8_t* sense) = 0;
    // Waits until every queued block is written, every recorder has flushed
    // its cache and every thread has ended. False when a member failed (its
    // writing or its flush); GetFailedMember tells which.
    virtual bool Finish() = 0;
    // The ring's size and free space in bytes. Always true.
    virtual bool GetBufferState(std::uint32_t* total, std::uint32_t* freeBytes) = 0;
    // The index of the first member that failed, -1 when none did.
    virtual int GetFailedMember() = 0;
    virtual ~IMultiWriter() = default;
};

class MultiWriter;

// One member's writer thread.
class WriterThread : public KThread {
public:
    // The first writable address of a recorder that cannot report its lead-in:
    // nothing is dropped for it.
    static constexpr std::int32_t kNoLeadIn = -100000;

    WriterThread(MultiWriter* writer, MMDevice* device, std::uint32_t id, bool leadIn);
    ~WriterThread() override;

    void Run() override;

private:
    enum class Outcome { Written, Failed, Stopped };
    Outcome Write(std::int32_t lba, std::uint32_t count, const std::uint8_t* data, std::uint32_t length);

    MultiWriter* writer_;
    MMDevice* device_;
    std::uint32_t id_;
    bool leadIn_;
    std::int32_t firstWritable_ = kNoLeadIn;
};

class MultiWriter : public IMultiWriter {
public:
    // Attempts at one block before a member is given up, by the kind of its
    // refusal, and the pauses between them.
    static constexpr int kBusyAttempts = kBusyWriteAttempts;
    static constexpr int kUnclearAttempts = kUnclearWriteAttempts;
    static constexpr int kErrorAttempts = kRefusedWriteAttempts;
    static constexpr int kRetryPauseMs = kBusyWritePauseMs;
    static constexpr int kUnclearPauseMs = kUnclearWritePauseMs;
    static constexpr std::uint32_t kFlushTimeoutMs = 300000;

    MultiWriter(const std::vector<MMDevice*>& members, bool leadIn);
    ~MultiWriter() override;

    // Allocates the ring (slots, halved while memory is short, down to 2),
    // starts one thread per member and waits until each has found its first
    // writable address. False when the ring or a thread cannot be had; the
    // threads started so far are stopped again.
    bool Start(std::uint32_t slots = WriterRing::kDefaultSlots);

    bool Put(std::int32_t lba, std::uint16_t count, CommandBuffer* buffer, std::uint8_t* sense) override;
    bool Finish() override;
    bool GetBufferState(std::uint32_t* total, std::uint32_t* freeBytes) override;
    int GetFailedMember() override;

private:
    friend class WriterThread;

    // Called by the threads.
    void OnStarted();
    void OnFailed(std::uint32_t id, MMDevice& device, const char* what, std::int32_t lba);
    WriterRing& Ring() { return ring_; }

    void StopThreads();

    std::vector<MMDevice*> members_;
    bool leadIn_;
    std::vector<std::unique_ptr<WriterThread>> threads_;
    WriterRing ring_;
    bool finished_ = false;

    std::mutex stateMutex_;  // a leaf lock, after nothing
    std::condition_variable stateChanged_;
    std::uint32_t started_ = 0;
    int failed_ = -1;
    std::uint8_t failedSense_[kSenseBufferSize] = {};
};

// The first LBA a recorder can write when its lead-in starts at leadIn (READ
// DISC INFORMATION bytes 16-19): minutes 90-99 stand for negative LBAs
// directly, earlier times are absolute (LBA + 150, ECMA-130 14.2).
std::int32_t LeadInStartLba(const MSF& leadIn);

// A writer over the members, started; null when it cannot be started.
MultiWriter* CreateMultiWriter(const std::vector<MMDevice*>& members, bool leadIn);

}  // namespace DrvLib
