// Track-at-once writing on DVD+R (and DL) and DVD+RW (and DL).
#pragma once

#include "engine/write/DVDTAOTask.h"

namespace Projects {

// DVD+R: closes the track, then the session (or finalizes the disc).
class DVDRPlusTask : public DVDTAOTask {
public:
    using DVDTAOTask::DVDTAOTask;

protected:
    void CloseMedium() override;
    void FillWriteParams(bool, bool, bool multisession, MediumType, DrvLib::WriteParametersPage& page) override
    {
        FillDVDPlusPage(multisession, page);
    }
};

// DVD+RW: formats a disc that was never formatted before the track, and a
// disc that refuses a packet for its format; stops background formatting
// (or closes the session when finalizing) at the end.
class DVDRWPlusTask : public DVDTAOTask {
public:
    using DVDTAOTask::DVDTAOTask;

protected:
    bool OnWriteError(const SenseCode& sense) override;
    void CloseMedium() override;
    void PrepareTrack(std::uint32_t speed) override;
    void FillWriteParams(bool, bool, bool multisession, MediumType, DrvLib::WriteParametersPage& page) override
    {
        FillDVDPlusPage(multisession, page);
    }
};

}  // namespace Projects
