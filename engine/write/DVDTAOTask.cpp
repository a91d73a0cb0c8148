#include "engine/write/DVDTAOTask.h"

#include "devices/recorder/MMDevice.h"

namespace Projects {

void DVDTAOTask::SetTrackSpeed(std::uint32_t speed)
{
    if (!device_->SetWriteSpeed(Speed(speed)))
        Log(KString("Error setting write speed: device reported error ") + LastSense().ToText());
}

void DVDTAOTask::FillDVDPlusPage(bool multisession, std::uint8_t* page)
{
    page[2] = static_cast<std::uint8_t>((page[2] & 0x80) | 0x02);
    page[3] = multisession ? 0xC4 : 0x04;
    page[4] = 8;
    page[5] = 0;
}

void DVDRAMTask::FillWriteParams(bool, bool, bool multisession, MediumType, std::uint8_t* page)
{
    page[2] = static_cast<std::uint8_t>((page[2] & 0x80) | 0x60);  // write type 0, LS_V, BUFE
    page[3] = multisession ? 0xE5 : 0x25;
    page[4] = 8;
    page[5] = 16;
}

}  // namespace Projects
