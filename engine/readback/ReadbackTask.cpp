#include "engine/readback/ReadbackTask.h"

#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "engine/readback/RingProducer.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

int ReadbackTask::FailAtRecorder(DrvLib::MMDevice& device, int code)
{
    failedRecorder_ = device.GetName();
    return code;
}

void ReadbackTask::ThrowAtRecorder(DrvLib::MMDevice& device, int code)
{
    throw KException(FailAtRecorder(device, code));
}

int ReadbackTask::CheckReady(DrvLib::MMDevice* device)
{
    if (device == nullptr)
        return Result::NoMedium;
    return device->TestUnitReady(kReadbackReadyTimeoutMs) ? 0 : FailAtRecorder(*device, Result::NoMedium);
}

int ReadbackTask::QueryTrack(DrvLib::MMDevice& device, std::uint16_t track, DrvLib::TrackInfo* info)
{
    const int code = DrvLib::GetTrackInfo(device, static_cast<std::int16_t>(track), info, DrvLib::TrackInfoFlags::kAll);
    return code == 0 || code == Result::BadParameter ? code : FailAtRecorder(device, code);
}

}  // namespace Projects
