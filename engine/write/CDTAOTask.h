// CDTAOTask: track-at-once writing of one data track on CD-R and CD-RW.
#pragma once

#include "engine/write/TAOTask.h"

namespace Projects {

class CDTAOTask : public TAOTask {
public:
    // A CD task runs no post-burn steps: the list is deleted unrun.
    CDTAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, PostBurnTasks* postBurn = nullptr);

protected:
    void CloseMedium() override;
    // SYNCHRONIZE CACHE; when that fails, once more with the immediate bit.
    int FlushCache() override;
    int BufferPollInterval(std::uint32_t) override { return 5; }
    // Write type TAO, data block type 8; BUFE and the test-write bit when
    // asked and the recorder has them; multisession unless test writing.
    void FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType medium,
                         DrvLib::WriteParametersPage& page) override;
};

}  // namespace Projects
