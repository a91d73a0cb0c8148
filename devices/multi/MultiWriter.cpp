/*
 * Feeds one stream of blocks to several recorders. Put copies a block into the ring, and each
 * thread's Run takes it, cuts what its recorder cannot accept yet, writes it and releases the
 * slot. Start has to succeed before the first Put; Finish lets the queue run empty and flushes,
 * while destruction abandons whatever is still queued. Errors meet in failed_ and failedSense_
 * under stateMutex_, where the first one reported stays and decides the results of Put and Finish.
 */
#include "devices/multi/MultiWriter.h"

#include <sched.h>

#include <cstring>

#include "devices/cd/MSF.h"
#include "devices/media/MediaInfo.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "devices/recorder/WriteRefusal.h"
#include "foundation/KLogger.h"

namespace DrvLib {

namespace {

// Uses the fixed-format sense layout: key in byte 2, ASC and ASCQ in bytes 12 and 13. The other
// bytes keep what the caller had in them.
void SetSense(std::uint8_t* sense, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    sense[2] = key;
    sense[12] = asc;
    sense[13] = ascq;
}

}  // namespace

// For example, a lead-in at 00:02:00 is 150 frames and gives LBA 0.
std::int32_t LeadInStartLba(const MSF& leadIn)
{
    const std::int32_t frames = leadIn.ToFrames();
    return leadIn.minute >= 90 ? frames : frames - kMSFOffset;
}

WriterThread::WriterThread(MultiWriter* writer, MMDevice* device, std::uint32_t id, bool leadIn)
    : writer_(writer), device_(device), id_(id), leadIn_(leadIn)
{
}

// Run uses this class's fields, so the thread has to end before they are destroyed; a join in the
// base class would come too late.
WriterThread::~WriterThread() { Join(); }

void WriterThread::Run()
{
    if (leadIn_) {
        MSF leadIn;
        // When the query fails, firstWritable_ stays at kNoLeadIn and no block is cut.
        if (GetLeadInLocation(*device_, &leadIn))
            firstWritable_ = LeadInStartLba(leadIn);
    }
    // Reported even when the lead-in query failed, because Start waits for one call from each
    // thread.
    writer_->OnStarted();

    WriterRing& ring = writer_->Ring();
    bool failed = false;
    for (;;) {
        WriterRing::Block block;
        const WriterRing::Next next = ring.Take(id_, &block);
        if (next == WriterRing::Next::Stopped)
            return;
        if (next == WriterRing::Next::Finished)
            break;
        // The part of the block before the recorder's first writable address
        // is dropped; a block wholly before it is not written at all.
        if (!failed && block.count != 0 && block.lba + std::int64_t(block.count) >= firstWritable_) {
            if (block.lba < firstWritable_) {
                const std::uint32_t bytesPerSector = block.length / block.count;
                // A block of 27 sectors at LBA -160 with firstWritable_ -150 loses 10 sectors: 17
                // remain at -150, and data moves on by 10 times the sector size. Only the local
                // Block changes; the slot is shared with the other threads.
                const auto skip = static_cast<std::uint32_t>(firstWritable_ - block.lba);
                block.lba = firstWritable_;
                block.count -= skip;
                block.data += std::size_t(skip) * bytesPerSector;
                block.length -= skip * bytesPerSector;
            }
            // The count is 0 here when the block ends exactly at the first writable address, such
            // as 27 sectors at -177 for -150.
            if (block.count != 0) {
                const Outcome outcome = Write(block.lba, block.count, block.data, block.length);
                if (outcome == Outcome::Stopped)
                    return;
                if (outcome == Outcome::Failed) {
                    failed = true;
                    writer_->OnFailed(id_, *device_, "write", block.lba);
                }
            }
        }
        // Dropped blocks and those after a failure are released too. Otherwise the slot's count
        // would never reach 0, the ring would fill up and Finish would wait for ever.
        ring.Release(id_);
    }
    // A recorder that failed is not flushed: the job ends with its error.
    if (!failed && !device_->FlushCache(MultiWriter::kFlushTimeoutMs, false))
        writer_->OnFailed(id_, *device_, "flush", 0);
}

// Repeats one block until it is written, one kind of refusal has used up its attempts, or the ring
// is stopped. The three counters are separate and start at 0 for each block, so busy answers do
// not use up the attempts for real errors.
WriterThread::Outcome WriterThread::Write(std::int32_t lba, std::uint32_t count, const std::uint8_t* data,
                                          std::uint32_t length)
{
    int busy = 0;
    int unclear = 0;
    int errors = 0;
    for (;;) {
        CommandBuffer buffer(const_cast<std::uint8_t*>(data), length);
        if (device_->Write10(static_cast<std::uint32_t>(lba), static_cast<std::uint16_t>(count), &buffer))
            return Outcome::Written;
        int pauseMs = MultiWriter::kRetryPauseMs;
        // Status and sense describe the last command, so they are read before anything else is
        // sent to this recorder.
        switch (ClassifyWriteRefusal(device_->GetStatus(), SenseCode(device_->GetSenseData()))) {
        case WriteRefusal::Busy:
            if (++busy >= MultiWriter::kBusyAttempts)
                return Outcome::Failed;
            break;
        case WriteRefusal::Unclear:
            if (++unclear >= MultiWriter::kUnclearAttempts)
                return Outcome::Failed;
            pauseMs = MultiWriter::kUnclearPauseMs;
            break;
        case WriteRefusal::Other:
            if (++errors >= MultiWriter::kErrorAttempts)
                return Outcome::Failed;
            break;
        }
        // Pausing on the ring rather than sleeping lets StopThreads end a long series of retries
        // at once.
        if (!writer_->Ring().Pause(pauseMs))
            return Outcome::Stopped;
    }
}

MultiWriter::MultiWriter(const std::vector<MMDevice*>& members, bool leadIn) : members_(members), leadIn_(leadIn) {}

MultiWriter::~MultiWriter() { StopThreads(); }

bool MultiWriter::Start(std::uint32_t slots)
{
    // The ring comes before the threads, since they call Take as soon as they run and need their
    // positions set up.
    if (!ring_.Allocate(static_cast<std::uint32_t>(members_.size()), slots)) {
        KLogger::Instance()->Log(LogLevel::Normal, KString("Multi-recorder writer: no memory for its ring"));
        return false;
    }
    // Priorities are best effort (the time-sharing policy has none on Linux).
    KThreadAttr attributes;
    attributes.SetSchedPolicy(0);
    attributes.SetSchedParam(sched_get_priority_max(SCHED_OTHER) - 5);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // The index serves as the thread's reader number in the ring and as the member number that
        // GetFailedMember returns.
        auto thread = std::make_unique<WriterThread>(this, members_[i], static_cast<std::uint32_t>(i), leadIn_);
        if (!thread->Start(&attributes)) {
            KLogger::Instance()->Log(LogLevel::Normal,
                                     KString("Multi-recorder writer: a writer thread could not be started"));
            StopThreads();
            return false;
        }
        threads_.push_back(std::move(thread));
    }
    std::unique_lock<std::mutex> lock(stateMutex_);
    // started_ is counted under the same mutex, so a thread that reports before this wait begins
    // is not missed.
    stateChanged_.wait(lock, [this] { return started_ == threads_.size(); });
    return true;
}

// Stop must precede Join: a thread asleep in Take or Pause would otherwise not wake up. A second
// call finds no threads left, so the destructor may follow Finish or a failed Start.
void MultiWriter::StopThreads()
{
    ring_.Stop();
    for (auto& thread : threads_)
        thread->Join();
    threads_.clear();
}

void MultiWriter::OnStarted()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ++started_;
    }
    stateChanged_.notify_all();
}

// Runs on the failing recorder's own thread straight after the refused command, while the device
// still holds the sense data of that command.
void MultiWriter::OnFailed(std::uint32_t id, MMDevice& device, const char* what, std::int32_t lba)
{
    const SenseCode sense(device.GetSenseData());
    KLogger::Instance()->Log(LogLevel::Normal, KString("Multi-recorder writer: ") + device.GetName() +
                                                       KString(" failed to ") + KString(what) +
                                                       KString::FromFormat(" at LBA %d: ", lba) + sense.ToText());
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Later failures of other members are logged but do not replace the first one.
    if (failed_ >= 0)
        return;
    failed_ = static_cast<int>(id);
    std::memcpy(failedSense_, device.GetSenseData(), kSenseBufferSize);
}

bool MultiWriter::Put(std::int32_t lba, std::uint16_t count, CommandBuffer* buffer, std::uint8_t* sense)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Checked before the block itself, so a failed job reports the recorder's error whatever
        // is passed in.
        if (failed_ >= 0) {
            std::memcpy(sense, failedSense_, kSenseBufferSize);
            return false;
        }
    }
    if (buffer == nullptr || buffer->length == 0 || buffer->length > WriterRing::kSlotBytes) {
        SetSense(sense, 0x05, 0x24, 0x00);  // invalid field in CDB
        return false;
    }
    if (ring_.Put(lba, count, buffer->data, buffer->length)) {
        std::memset(sense, 0, kSenseBufferSize);
        return true;
    }
    // Gives the writer threads a chance to run before the caller tries again with the same block.
    KThread::Yield();
    SetSense(sense, 0x02, 0x04, 0x07);  // not ready, operation in progress
    return false;
}

bool MultiWriter::Finish()
{
    // A repeated call skips the waiting and only reports the result again.
    if (!finished_) {
        finished_ = true;
        ring_.WaitUntilDrained();
        ring_.Finish();
        // The threads flush after the ring is finished, so the result is read only once all have
        // been joined; a flush error would be missed before that.
        for (auto& thread : threads_)
            thread->Join();
        threads_.clear();
    }
    return GetFailedMember() < 0;
}

bool MultiWriter::GetBufferState(std::uint32_t* total, std::uint32_t* freeBytes)
{
    ring_.BufferState(total, freeBytes);
    return true;
}

int MultiWriter::GetFailedMember()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return failed_;
}

// The caller owns the returned writer. After a failed start the unique_ptr destroys it here.
MultiWriter* CreateMultiWriter(const std::vector<MMDevice*>& members, bool leadIn)
{
    auto writer = std::make_unique<MultiWriter>(members, leadIn);
    return writer->Start() ? writer.release() : nullptr;
}

}  // namespace DrvLib
