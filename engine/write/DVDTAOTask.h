// DVDTAOTask: what the track-at-once tasks of DVD media share: the flush
// with the immediate bit followed by the completion wait, the drive-buffer
// poll interval by speed, and the speed set again before the track.
#pragma once

#include "engine/write/TAOTask.h"

namespace Projects {

class DVDTAOTask : public TAOTask {
public:
    using TAOTask::TAOTask;

protected:
    int FlushCache() override { return FlushCacheImmediate(); }
    int BufferPollInterval(std::uint32_t speed) override { return DVDBufferPollInterval(speed); }
    void PrepareTrack(std::uint32_t speed) override { SetTrackSpeed(speed); }

    // Sets the write speed again before the track; a failure is logged.
    void SetTrackSpeed(std::uint32_t speed);
    // Page 05h of DVD+R and DVD+RW: write type 2 without test writing,
    // link size or BUFE; multisession 3 when asked; Mode 1 data.
    static void FillDVDPlusPage(bool multisession, DrvLib::WriteParametersPage& page);
};

// DVD-RAM: written in place; nothing to close.
class DVDRAMTask : public DVDTAOTask {
public:
    using DVDTAOTask::DVDTAOTask;

protected:
    void CloseMedium() override {}
    void PrepareTrack(std::uint32_t) override {}
    void FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                         DrvLib::WriteParametersPage& page) override;
};

}  // namespace Projects
