/*
 * Copies the head of a session over the start of the disc with one read and one write through a
 * single buffer. The factory takes the session's start from the image, and Run does the copy once
 * the data is on the medium.
 */
#include "engine/postburn/Rewrite32Task.h"

#include <vector>

#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "filesystems/image/FileSysImage.h"
#include "foundation/KLogger.h"

namespace Projects {

namespace {

}  // namespace

bool Rewrite32Task::Run(DrvLib::MMDevice* device)
{
    // A session at 0 already has its head there, and media not written in place cannot take the
    // copy; both count as success.
    if (!IsOverwrittenInPlace(device->GetMediumType()) || sessionStart_ == 0)
        return true;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kSectors) * 2048, 0);
    DrvLib::CommandBuffer in(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (!device->Read10(static_cast<std::uint32_t>(sessionStart_), kSectors, &in)) {
        // Writing what was not read would put zeros over the disc's start.
        KLogText(LogLevel::Normal,
                 KString::FromFormat("Rewrite32Task: reading sectors at LBA %d failed: ", sessionStart_) +
                         SenseCode(device->GetSenseData()).ToText());
        return false;
    }
    DrvLib::CommandBuffer out(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (!device->Write10(0, kSectors, &out)) {
        KLogText(LogLevel::Normal, KString("Rewrite32Task: writing sectors at LBA 0 failed: ") +
                                           SenseCode(device->GetSenseData()).ToText());
        return false;
    }
    return true;
}

}  // namespace Projects

Projects::Rewrite32Task* CreateRewrite32Task(FileSysImage* image)
{
    // PostBurnTasks::Add ignores null, so the result can be handed to it unchecked.
    if (image == nullptr || image->GetBegin() == 0)
        return nullptr;
    return new Projects::Rewrite32Task(static_cast<std::int32_t>(image->GetBegin()));
}
