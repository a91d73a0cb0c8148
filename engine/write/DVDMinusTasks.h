// Track-at-once writing on DVD-R, DVD-R DL and DVD-RW (sequential and
// restricted overwrite).
#pragma once

#include "engine/write/DVDTAOTask.h"

namespace Projects {

// DVD-R: a finalized first session is written at once into a track reserved
// with the data's size and needs no closing; otherwise incremental writing,
// then the track and the session are closed.
class DVDRMinusTask : public DVDTAOTask {
public:
    using DVDTAOTask::DVDTAOTask;

protected:
    void CloseMedium() override;
    void PrepareTrack(std::uint32_t speed) override;
    void FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                         DrvLib::WriteParametersPage& page) override;
};

// DVD-R DL: as DVD-R; multisession uses layer-jump recording where the
// recorder has it.
class DVDRMinusDLTask : public DVDRMinusTask {
public:
    using DVDRMinusTask::DVDRMinusTask;

protected:
    void FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                         DrvLib::WriteParametersPage& page) override;
};

// DVD-RW: a multisession write (or any write on a restricted-overwrite disc)
// formats the disc into restricted overwrite first; a finalized write on a
// sequential disc reserves the track and is written at once.
class DVDRWMinusTask : public DVDTAOTask {
public:
    using DVDTAOTask::DVDTAOTask;

protected:
    void CheckMedium() override;
    void CloseMedium() override;
    void PrepareTrack(std::uint32_t speed) override;
    void FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                         DrvLib::WriteParametersPage& page) override;

private:
    bool NeedsRestrictedOverwrite() const;
};

}  // namespace Projects
