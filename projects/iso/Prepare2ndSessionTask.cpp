/*
 * Turns a fixed or still open start into a real sector, after an abort check and a wait for the
 * recorder, then leaves the relocation to the project.
 */
#include "projects/iso/Prepare2ndSessionTask.h"

#include "devices/media/WriteParameters.h"
#include "devices/recorder/MMDevice.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "projects/iso/ISOProject.h"

namespace Projects {

int Prepare2ndSessionTask::Run(DrvLib::MMDevice* device)
{
    if (aborted_.load())
        return Result::AbortedByUser;
    device->WaitForReady(10000, 5000);
    std::uint32_t start = static_cast<std::uint32_t>(start_);
    // The address is asked for only now because the first write has moved it.
    if (start_ < 0) {
        const int result = DrvLib::GetNextWritableAddress(*device, &start, logger_);
        if (result != 0)
            return result;
    }
    logger_->LogFormat(LogLevel::Normal, "File system structures relocated to sector %u", start);
    return project_->RelocateStructures(start);
}

}  // namespace Projects
