/*
 * Runs command blocks on one recorder through a platform link and keeps the sense data and status
 * for the caller to read afterwards. Execute opens the link on demand, fills sense_ and status_,
 * and closes the link again when closeAfterEachCommand_ is set. While exclusive_ is set Close does
 * nothing, so the link outlives single commands between PrepareExclusiveUse and EndExclusiveUse.
 * The driver stays retained for as long as the device exists.
 */
#include "devices/transport/SPTIDevice.h"

#include "devices/media/DiscIdentity.h"
#include "devices/recorder/SenseCode.h"
#include "devices/transport/DriveBusInfo.h"
#include "devices/transport/SPTIDriver.h"
#include "devices/transport/TransportSense.h"
#include "foundation/ResultCode.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

SPTIDevice::SPTIDevice(SPTIDriver* driver, const SPTIEntry& entry, ILogger* logger)
    : PhysicalDevice(entry.info, logger), driver_(driver), entry_(entry)
{
    driver_->Retain();
}

SPTIDevice::~SPTIDevice()
{
    // The link must still exist when exclusive use is given back, so the release comes before the
    // reset. The reset is done directly because Close would do nothing while exclusive_ is set.
    if (exclusive_ && link_)
        link_->ReleaseExclusiveUse();
    link_.reset();
    driver_->Release();
}

bool SPTIDevice::Open()
{
    if (!link_)
        link_ = Platform::RecorderBackends::Open(entry_.interfacePath);
    return link_ != nullptr;
}

void SPTIDevice::Close()
{
    // Closing would end the exclusive use a job holds on the recorder.
    if (!exclusive_)
        link_.reset();
}

void SPTIDevice::SetCloseAfterEachCommand(bool close)
{
    closeAfterEachCommand_ = close;
    Close();
}

void SPTIDevice::FailWithoutDrive(bool timedOut, uint8_t hostStatus)
{
    status_ = {TransportStatus::kFailed, hostStatus, 0};
    WriteTransportFailureSense(sense_, sizeof(sense_), timedOut);
}

bool SPTIDevice::Execute(const CommandBlock& block, uint32_t timeoutMs, CommandBuffer* buffer, int direction)
{
    std::memset(sense_, 0, sizeof(sense_));
    status_ = {};
    const bool hasData = buffer != nullptr && buffer->length != 0;
    if (buffer != nullptr)
        buffer->transferred = 0;
    if (!Open()) {
        FailWithoutDrive(false, Platform::ScsiOutcome::kHostError);
        return false;
    }

    Platform::ScsiCommand command;
    command.cdb = block.bytes;
    command.cdbLength = block.length;
    if (hasData) {
        command.data = buffer->data;
        command.transferLength = buffer->length;
        command.direction = direction == 0 ? Platform::DataDirection::FromDevice : Platform::DataDirection::ToDevice;
    }
    command.timeoutMs = timeoutMs;
    const Platform::ScsiOutcome outcome = link_->Execute(command);

    std::memcpy(sense_, outcome.sense, std::min<size_t>(outcome.senseLength, sizeof(sense_)));
    // The residual is capped at the buffer length so the unsigned subtraction cannot wrap: a
    // length of 2048 with residual 512 gives 1536, with residual 4096 it gives 0.
    if (buffer != nullptr)
        buffer->transferred = buffer->length - std::min(outcome.residual, buffer->length);
    if (closeAfterEachCommand_)
        Close();

    if (outcome.Succeeded()) {
        status_ = {TransportStatus::kCompleted, 0, 0};
        if (outcome.SenseKey() == 0x01)
            Log(LogLevel::Normal,
                KString::FromFormat("Recovered error on command %02X: ", block.bytes[0]) + SenseCode(sense_).ToText());
        return true;
    }
    // A host failure overwrites the sense copied above with the synthetic one. A failure reported
    // by the target, handled last, keeps the drive's own sense.
    if (outcome.hostStatus != 0) {
        FailWithoutDrive(outcome.hostStatus == Platform::ScsiOutcome::kHostTimedOut, outcome.hostStatus);
        return false;
    }
    status_ = {TransportStatus::kFailed, 0, outcome.targetStatus};
    return false;
}

Driver* SPTIDevice::GetDriver() { return driver_; }

KString SPTIDevice::GetDeviceID() { return driver_->GetDeviceID(this); }

int SPTIDevice::PrepareExclusiveUse()
{
    const int result = PhysicalDevice::PrepareExclusiveUse();
    if (result != 0)
        return result;
    // A repeated call while the recorder is already held succeeds without taking the link's
    // exclusive use a second time.
    if (exclusive_)
        return 0;
    if (!Open())
        return Result::DeviceLocked;
    if (link_->TakeExclusiveUse() != 0)
        return Result::DeviceLocked;
    exclusive_ = true;
    return 0;
}

int SPTIDevice::EndExclusiveUse(bool ejectAfterJob)
{
    const int result = PhysicalDevice::EndExclusiveUse(ejectAfterJob);
    if (exclusive_ && link_)
        link_->ReleaseExclusiveUse();
    // Must be cleared before Close, which would otherwise leave the link open. This happens even
    // when the base class reported an error; its code is still what the caller gets.
    exclusive_ = false;
    if (closeAfterEachCommand_)
        Close();
    return result;
}

bool SPTIDevice::EnableMediaChangeNotification(bool enable)
{
    // No per-handle control exists on this platform; the link answers success.
    return link_ ? link_->SetMediaChangeNotification(enable) : true;
}

bool SPTIDevice::GetDeviceInfoEx(DeviceInfoEx* info)
{
    if (!PhysicalDevice::GetDeviceInfoEx(info))
        return false;
    AddBusInfo(GetDeviceInfo().path, info);
    return true;
}

}  // namespace DrvLib
