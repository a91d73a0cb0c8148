// ICacher: what a write task reads its data from. A cacher reads the burn
// items on a thread of its own into a ring of 64 KB slots; the write task's
// packet loop on the job thread takes the data out block by block.
//
// CacheBlock: one block handed to the packet loop: the data, its number of
// sectors and their size. A count of 0 means that no data is ready.
#pragma once

#include <cstdint>

#include "foundation/ResultCode.h"

namespace Projects {

struct CacheBlock {
    std::uint8_t* data = nullptr;
    std::uint32_t count = 0;
    std::uint32_t sectorSize = 2048;
};

class ICacher {
public:
    virtual ~ICacher() = default;
    // Starts the reader thread; the first item's reader begins at address.
    // False when the thread could not be started: the cacher has then finished
    // with an error.
    virtual bool Start(std::int32_t address) = 0;
    // Stops the reader thread, waits for it and frees the ring. Also right
    // when the thread was never started.
    virtual void Stop() = 0;
    // Bytes the items will deliver (the write task's progress weight), but
    // for those of GetLeadInBytes.
    virtual std::uint64_t GetTotalSize() = 0;
    // Bytes of the lead-in's sub-channel (its CD-Text) that the items deliver
    // ahead of all others: written into the lead-in, not among the burn's
    // bytes. Known once started; 0 by default.
    virtual std::uint64_t GetLeadInBytes() { return 0; }
    // Filled bytes of the ring / its capacity (0 without a ring).
    virtual float GetFillRatio() = 0;
    // The next block to write, or a block with count 0.
    virtual CacheBlock GetBlock() = 0;
    // Removes block.count sectors from the front of the ring.
    virtual void ReleaseBlock(const CacheBlock& block) = 0;
    // How long the reader thread waits for room while the ring is full.
    virtual void SetSleep(std::int32_t milliseconds) = 0;
    // The reader thread has ended: all items read, stopped, failed, or no
    // memory for the ring.
    virtual bool IsFinished() = 0;
    // An item could not be read whole (read error, short data, missing
    // source): the write task ends with GetErrorCode.
    virtual bool HasError() = 0;

    // Waiting without polling. Each wait returns once what it waits for has
    // come, the cacher has finished, Wake was called or waitMs have passed,
    // and answers true; a cacher that cannot wait answers false at once and
    // the caller pauses on its own.
    // Waits for a block that GetBlock will hand out.
    virtual bool WaitForBlock(int waitMs)
    {
        (void)waitMs;
        return false;
    }
    // Waits until the fill ratio reaches ratio.
    virtual bool WaitForFill(float ratio, int waitMs)
    {
        (void)ratio;
        (void)waitMs;
        return false;
    }
    // Ends the waits at once (the write task was aborted). Any thread.
    virtual void Wake() {}
    // Lets GetBlock hand out up to slots whole 64 KB slots of 2048-byte data
    // as one block, for a recorder that takes more than a drive's packet per
    // command (an image file). 1, a drive's packet, until set.
    virtual void SetBlockSlots(std::uint32_t slots) { (void)slots; }
    // The code the write task ends with after an error: the code of the
    // KException an item's reader threw (a source that cannot be decoded, a
    // host's refusal), else Result::SenseUnrecoveredReadError (246)
    // (unrecovered read error); 0 without an error.
    virtual int GetErrorCode() { return HasError() ? Result::SenseUnrecoveredReadError : 0; }
};

}  // namespace Projects
