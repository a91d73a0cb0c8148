/*
 * Supplies the CD-specific steps of track-at-once writing: the write parameters page, the cache
 * flush and the closing of the session.
 */
#include "engine/write/CDTAOTask.h"

#include "devices/recorder/MMDevice.h"

namespace Projects {

CDTAOTask::CDTAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, PostBurnTasks* postBurn)
    : TAOTask(cacher, params, sink, nullptr)
{
    // The base class was given nullptr, so the list is disposed of here and the caller must not
    // use it afterwards.
    delete postBurn;
}

void CDTAOTask::CloseMedium()
{
    Log(KString("Closing last session on CD medium."));
    if (!device_->CloseTrackSession(true))
        FailClosing("Error closing session: ");
}

int CDTAOTask::FlushCache()
{
    if (device_->FlushCache(120000, false) || device_->FlushCache(120000, true))
        return 0;
    return RefusedFlush();
}

void CDTAOTask::FillWriteParams(bool testWrite, bool underrunProtection, bool multisession, MediumType,
                                DrvLib::WriteParametersPage& page)
{
    std::uint64_t capabilities = 0;
    // If the query fails, no capability counts as present, and both optional modes below stay off
    // even when asked for.
    if (!device_->GetCapabilities(&capabilities, ~0ull))
        capabilities = 0;
    page.SetWriteMode(underrunProtection && (capabilities & DrvLib::Capability::kUnderrunProtection), false,
                      testWrite && (capabilities & DrvLib::Capability::kTestWrite),
                      DrvLib::WriteParametersPage::kTrackAtOnce);
    // A test write leaves nothing to append to, so it gets 0 even when multisession is requested.
    page.SetTrackMode(multisession && !testWrite ? 3 : 0, false, false, 4);
    page.SetDataBlockType(8);
    page.SetLinkSize(0);
}

}  // namespace Projects
