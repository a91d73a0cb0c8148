#include "engine/write/CDTAOTask.h"

#include "devices/recorder/MMDevice.h"

namespace Projects {

CDTAOTask::CDTAOTask(ICacher* cacher, const WriteParams& params, CallBacks* sink, PostBurnTasks* postBurn)
    : TAOTask(cacher, params, sink, nullptr)
{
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
                                std::uint8_t* page)
{
    std::uint64_t capabilities = 0;
    if (!device_->GetCapabilities(&capabilities, ~0ull))
        capabilities = 0;
    std::uint8_t byte2 = static_cast<std::uint8_t>((page[2] & 0x80) | 0x01);  // write type 1: TAO
    if (underrunProtection && (capabilities & DrvLib::Capability::kUnderrunProtection))
        byte2 |= 0x40;
    if (testWrite && (capabilities & DrvLib::Capability::kTestWrite))
        byte2 |= 0x10;
    page[2] = byte2;
    page[3] = multisession && !testWrite ? 0xC4 : 0x04;
    page[4] = 8;
    page[5] = 0;
}

}  // namespace Projects
