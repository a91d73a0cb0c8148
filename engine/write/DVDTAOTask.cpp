/*
 * Supplies the speed setting and write parameter pages that the DVD track-at-once tasks share,
 * plus the page for DVD-RAM.
 */
#include "engine/write/DVDTAOTask.h"

#include "devices/recorder/MMDevice.h"

namespace Projects {

void DVDTAOTask::SetTrackSpeed(std::uint32_t speed)
{
    if (!device_->SetWriteSpeed(Speed(speed)))
        Log(KString("Error setting write speed: device reported error ") + LastSense().ToText(), LogLevel::Warning);
}

void DVDTAOTask::FillDVDPlusPage(bool multisession, DrvLib::WriteParametersPage& page)
{
    page.SetWriteMode(false, false, false, DrvLib::WriteParametersPage::kSessionAtOnce);
    page.SetTrackMode(multisession ? 3 : 0, false, false, 4);
    page.SetDataBlockType(8);
    page.SetLinkSize(0);
}

void DVDRAMTask::FillWriteParams(bool, bool, bool multisession, MediumType, DrvLib::WriteParametersPage& page)
{
    // The test-write and underrun arguments are ignored: DVD-RAM gets the same write mode whatever
    // the caller asks, and only the multisession field varies.
    page.SetWriteMode(true, true, false, DrvLib::WriteParametersPage::kPacket);
    page.SetTrackMode(multisession ? 3 : 0, true, false, 5);
    page.SetDataBlockType(8);
    page.SetLinkSize(16);
}

}  // namespace Projects
