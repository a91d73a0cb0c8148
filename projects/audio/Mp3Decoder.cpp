/*
 * Turns a decode that pushes PCM into one that a reader can pull from. The decoder's thread starts
 * the library's decode and waits for its end or a stop; meanwhile the library's callbacks pass
 * through the adapter and copy PCM into fixed-size slots, which the reader empties. Two semaphores
 * count free and filled slots, so a full ring holds up the library's thread and an empty one holds
 * up the reader. The ring and its events must exist before the thread starts, and the thread must
 * be joined before they are freed.
 */
#include "projects/audio/Mp3Decoder.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "events/sink/CallBacks.h"
#include "foundation/ResultCode.h"
#include "platform/player/QlnPlayer.h"
#include "projects/audio/PlayerLibrary.h"

namespace Mp3Lib {

namespace {

constexpr int kPriorityBelowHighest = 5;

}  // namespace

// The meaning of kind depends on type: for data it is the address of the PCM and value its byte
// count, for a state it is the state code. A null context is ignored, and the answer is 0 in every
// case.
extern "C" int PlayCallbackAdapter(void* context, int type, std::uintptr_t kind, int value)
{
    auto* callback = static_cast<IPlayCallback*>(context);
    if (callback == nullptr)
        return 0;
    switch (type) {
    case QLN_PLAY_DATA:
        // A negative count becomes 0, because the cast alone would turn it into a huge unsigned
        // length.
        callback->OnData(reinterpret_cast<const std::uint8_t*>(kind),
                         value > 0 ? static_cast<std::uint32_t>(value) : 0);
        return 0;
    case QLN_PLAY_STATE:
        switch (kind) {
        case QLN_PLAY_STARTED:
            callback->OnStarted();
            return 0;
        case QLN_PLAY_FINISHED:
            callback->OnFinished();
            return 0;
        case QLN_PLAY_STOPPED:
            callback->OnStopped();
            return 0;
        default:
            callback->OnOther(kind, value);
            return 0;
        }
    case 3:
        callback->OnOther(kind, value);
        return 0;
    default:
        return 0;
    }
}

CDecoder::CDecoder(CallBacks* events, Projects::PlayerLibrary& library)
    : library_(library), events_(events), condition_(true, true)
{
}

CDecoder::~CDecoder()
{
    // The thread has to be joined before Close frees the ring and the events it works on.
    Stop();
    Close();
}

// Starts from a clean state by closing first, so it may be called again for another file, but not
// while the decoder thread still runs. A slot size of zero answers false.
bool CDecoder::Open(std::uint32_t slotBytes)
{
    Close();
    try {
        // At first all 32 units are free and none is filled; the writer moves units one way and
        // the reader moves them back.
        freeSlots_ = std::make_unique<KSemaphore>(kSlots, kSlots);
        filledSlots_ = std::make_unique<KSemaphore>(0, kSlots);
        done_ = std::make_unique<KEvent>(false, true);
        stopRequest_ = std::make_unique<KEvent>(false, true);
        endOfStream_ = std::make_unique<KEvent>(false, true);
        // Each object is tied to the shared condition, which lets one WaitForAnyEvent call wait
        // for several of them at once.
        for (KEvent* event : {static_cast<KEvent*>(freeSlots_.get()), static_cast<KEvent*>(filledSlots_.get()),
                              done_.get(), stopRequest_.get(), endOfStream_.get()})
            event->AddWaiter(&condition_);
        needNewSlot_ = true;
        fillOffset_ = writeIndex_ = readIndex_ = 0;
        slotSize_ = slotBytes;
        lengths_.assign(kSlots, 0);
        // The cast makes the product a size_t: with slots of 2352 bytes the ring takes 32 * 2352 =
        // 75264 bytes.
        ring_.assign(static_cast<std::size_t>(kSlots) * slotBytes, 0);
        return slotBytes != 0;
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
}

// Also cleans up an Open that ran out of memory halfway, so each pointer may still be null.
// Calling it twice is harmless.
void CDecoder::Close()
{
    // Assigning an empty vector gives the memory back, where clear() would keep the capacity.
    ring_ = std::vector<std::uint8_t>();
    lengths_ = std::vector<std::uint32_t>();
    // The condition is detached from the events while they still exist, before the resets below
    // destroy them.
    for (KEvent* event : {static_cast<KEvent*>(freeSlots_.get()), static_cast<KEvent*>(filledSlots_.get()), done_.get(),
                          stopRequest_.get(), endOfStream_.get()}) {
        if (event != nullptr)
            event->RemoveWaiter(&condition_);
    }
    freeSlots_.reset();
    filledSlots_.reset();
    done_.reset();
    stopRequest_.reset();
    endOfStream_.reset();
}

// Needs a successful Open first. The outcome and damage of an earlier run are wiped so that
// Finished and GetDamage speak of this one.
bool CDecoder::Start()
{
    if (done_ == nullptr)
        return false;
    finished_.store(false);
    damagedAtMs_.store(-1);
    endsAtMs_.store(-1);
    KThreadAttr attributes;
    attributes.SetSchedPolicy(0);
    attributes.SetSchedParam(sched_get_priority_max(SCHED_OTHER) - kPriorityBelowHighest);
    if (KThread::Start(&attributes))
        return true;
    // Run will never set done_ when the thread did not start, so it is set here; otherwise a Read
    // would wait forever.
    done_->Set();
    return false;
}

// The request is raised before the join because Run, OnData and DrainToReader may each be blocked
// in a wait that only it can end. Without an Open there is nothing to signal.
void CDecoder::Stop()
{
    if (stopRequest_ != nullptr)
        stopRequest_->Set();
    Join();
}

// Runs on the library's thread and splits the data over slots. With slots of 1000 bytes, 2500
// bytes fill two slots and leave 500 in a third, which the next call goes on filling.
void CDecoder::OnData(const std::uint8_t* data, std::uint32_t length)
{
    while (length > 0) {
        if (needNewSlot_) {
            // A stop ends the wait for room; the rest of the data is dropped.
            if (WaitForAnyEvent({stopRequest_.get(), freeSlots_.get()}, &condition_) == 0)
                return;
            needNewSlot_ = false;
            fillOffset_ = 0;
            std::memset(ring_.data() + static_cast<std::size_t>(writeIndex_) * slotSize_, 0, slotSize_);
        }
        const std::uint32_t n = std::min(length, slotSize_ - fillOffset_);
        std::memcpy(ring_.data() + static_cast<std::size_t>(writeIndex_) * slotSize_ + fillOffset_, data, n);
        fillOffset_ += n;
        // Kept up to date after each copy, since a slot that the stream's end leaves part-filled
        // is handed over with this length.
        lengths_[writeIndex_] = fillOffset_;
        data += n;
        length -= n;
        if (fillOffset_ == slotSize_) {
            writeIndex_ = (writeIndex_ + 1) % kSlots;
            needNewSlot_ = true;
            filledSlots_->Release(1);
        }
    }
}

void CDecoder::OnFinished()
{
    // After a stop the library may still report the finish of data this
    // decoder dropped: the stream is then not whole.
    finished_.store(!stopRequest_->IsSet());
    // Set after finished_, so a thread woken by the end already sees the outcome.
    endOfStream_->Set();
}

void CDecoder::OnStopped() { endOfStream_->Set(); }

void CDecoder::OnOther(std::uintptr_t kind, int value)
{
    if (kind == QLN_PLAY_DAMAGED)
        damagedAtMs_.store(value);
    else if (kind == QLN_PLAY_ENDS_EARLY)
        endsAtMs_.store(value);
}

void CDecoder::ReportOpenFailure()
{
    if (events_ == nullptr)
        return;
    const std::string local = path_.ToAnsi();
    events_->QueueInfoText(events_->FormatText(Result::CouldNotOpenFile, local.c_str()), 0);
}

void CDecoder::DrainToReader()
{
    endOfStream_->Reset();
    // needNewSlot_ is false just when the writer holds a part-filled slot. A stream that ended
    // exactly on a slot boundary has nothing left to hand over.
    if (!needNewSlot_)
        filledSlots_->Release(1);
    // Every slot back from the reader means it has taken all the data.
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        // With five full slots and one part-filled, 26 units are free at once and the other six
        // arrive as Read empties their slots.
        if (WaitForAnyEvent({stopRequest_.get(), freeSlots_.get()}, &condition_) == 0)
            return;
    }
}

void CDecoder::Run()
{
    if (!library_.StartPlayerDecode(path_, this, &handle_, false)) {
        ReportOpenFailure();
        library_.StopAndFreePlayHandle(handle_);
    } else if (WaitForAnyEvent({stopRequest_.get(), endOfStream_.get()}, &condition_) == 0) {
        library_.StopAndFreePlayHandle(handle_);
    } else {
        // The library's thread has ended its stream (it calls nothing after
        // the finish or the stop), so its handle can go at once; the
        // reader still takes what the ring holds.
        library_.StopAndFreePlayHandle(handle_);
        DrainToReader();
    }
    // Comes last on every path. After a drain without a stop the reader has taken every slot, so
    // done_ cannot cut off data.
    done_->Set();
}

// Delivers from one slot at most, so a short count does not mean the end; ReadFully loops for that
// reason.
bool CDecoder::Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered)
{
    *delivered = 0;
    if (filledSlots_ == nullptr)
        return false;
    if (WaitForAnyEvent({filledSlots_.get(), done_.get()}, &condition_) == 1)
        return false;
    std::uint8_t* slot = ring_.data() + static_cast<std::size_t>(readIndex_) * slotSize_;
    const std::uint32_t n = std::min(bytes, lengths_[readIndex_]);
    std::memcpy(buffer, slot, n);
    *delivered = n;
    if (n == lengths_[readIndex_]) {
        readIndex_ = (readIndex_ + 1) % kSlots;
        freeSlots_->Release(1);
    } else {
        // The reader took only part of the slot. If it held 1000 bytes and 600 were asked for, the
        // other 400 move to the front, and the filled unit is given back so that the next Read
        // finds them at the same readIndex_.
        std::memmove(slot, slot + n, lengths_[readIndex_] - n);
        lengths_[readIndex_] -= n;
        filledSlots_->Release(1);
    }
    return true;
}

// A result below bytes means the stream ended. The caller sets *ended to false before the first
// call and keeps it between calls.
std::uint32_t ReadFully(IDecoder& decoder, std::uint8_t* buffer, std::uint32_t bytes, bool* ended)
{
    std::uint32_t filled = 0;
    while (filled < bytes && !*ended) {
        std::uint32_t delivered = 0;
        if (!decoder.Read(buffer + filled, bytes - filled, &delivered))
            *ended = true;
        // Adding is harmless after a failed Read, which delivers 0.
        filled += delivered;
    }
    return filled;
}

}  // namespace Mp3Lib

namespace Projects {

Mp3Lib::IDecoder* CreateDecoder(CallBacks* events, PlayerLibrary& library)
{
    return new Mp3Lib::CDecoder(events, library);
}

Mp3Lib::IDecoder* CreateDecoder(CallBacks* events) { return CreateDecoder(events, PlayerLibrary::Instance()); }

}  // namespace Projects
