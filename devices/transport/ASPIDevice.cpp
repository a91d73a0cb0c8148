/*
 * Runs command blocks through an ASPI send function, using one request block that is a member and
 * is refilled for each command. Execute fills it, sends it, waits if it is still pending, then
 * settles status, sense and byte count in place. GetStatus and GetSenseData read that same block,
 * so their answers belong to the latest command and must be fetched before the next one. Nothing
 * here locks the block, so Execute calls on one device must not overlap.
 */
#include "devices/transport/ASPIDevice.h"

#include "devices/media/DiscIdentity.h"
#include "devices/recorder/SenseCode.h"
#include "devices/transport/ASPIDriver.h"
#include "devices/transport/AspiDecodeSense.h"
#include "devices/transport/DriveBusInfo.h"
#include "devices/transport/TransportSense.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace Aspi = Platform::Aspi;

ASPIDevice::ASPIDevice(ASPIDriver* driver, const DeviceInfo& info, Aspi::SendCommandFunction send,
                       LanguageManager* texts, ILogger* logger)
    : PhysicalDevice(info, logger), driver_(driver), send_(send), texts_(texts)
{
    // The driver owns the loaded layer that send_ points into, so the device holds a reference for
    // its whole life. The scan's probe passes null and holds none.
    if (driver_)
        driver_->Retain();
    request_.header.command = Aspi::kExecuteScsiCommand;
    request_.senseLength = Aspi::kSenseAreaSize;
    request_.cdbLength = 12;
    request_.postProc = &event_;
    SetAddress(info.adapter, info.target, info.lun);
}

ASPIDevice::~ASPIDevice()
{
    if (driver_)
        driver_->Release();
}

void ASPIDevice::SetAddress(uint8_t adapter, uint8_t target, uint8_t lun)
{
    request_.header.adapter = adapter;
    request_.target = target;
    request_.lun = lun;
}

bool ASPIDevice::Execute(const CommandBlock& block, uint32_t timeoutMs, CommandBuffer* buffer, int direction)
{
    const uint8_t length = std::min<uint8_t>(block.length, sizeof(block.bytes));
    std::memset(request_.cdb, 0, sizeof(request_.cdb));
    std::memcpy(request_.cdb, block.bytes, length);
    request_.cdbLength = length;
    std::memset(request_.senseArea, 0, sizeof(request_.senseArea));
    // Must be set before sending: the check after send_ relies on it to tell a finished request
    // from one that needs a wait.
    request_.header.status = Aspi::kPending;
    request_.adapterStatus = 0;
    request_.targetStatus = 0;
    request_.timeoutMs = timeoutMs;
    if (buffer != nullptr && buffer->length != 0) {
        request_.header.flags = Aspi::kFlagEventNotify | (direction != 0 ? Aspi::kFlagDataOut : Aspi::kFlagDataIn);
        request_.bufferLength = buffer->length;
        request_.buffer = buffer->data;
    } else {
        request_.header.flags = Aspi::kFlagEventNotify;
        request_.bufferLength = 0;
        request_.buffer = nullptr;
    }
    // Starts at the full length, so a request that fails without the residual being updated
    // reports 0 bytes transferred.
    request_.residual = request_.bufferLength;

    if (block.bytes[0] == 0xFF) {
        request_.header.status = Aspi::kCompleted;  // never sent
        request_.residual = 0;
    } else {
        send_(&request_);
    }
    // A time-out of 2000 ms still waits up to 10000, one of 60000 waits 60000. The wait's result
    // is ignored because the status read next decides the outcome.
    if (request_.header.status == Aspi::kPending)
        WaitForCompletion(std::max(timeoutMs, kMinimumWaitMs));

    const uint8_t status = request_.header.status;
    if (status != Aspi::kPending && status != Aspi::kCompleted) {
        const KString text =
                DecodeSense(status, request_.adapterStatus, request_.targetStatus, request_.senseArea, texts_);
        Log(LogLevel::Normal, text);
        Log(LogLevel::Hidden, KString("An error may have occured! DecodeSense returned: ") + text);
    }
    // Runs after the decoding above, so an expired wait is recorded as an adapter time-out but not
    // logged here.
    if (status == Aspi::kPending) {
        request_.header.status = Aspi::kError;
        request_.adapterStatus = Aspi::kAdapterTimeout;
    }
    if (request_.header.status != Aspi::kCompleted && request_.adapterStatus != Aspi::kAdapterOk)
        WriteTransportFailureSense(request_.senseArea, sizeof(request_.senseArea),
                                   request_.adapterStatus == Aspi::kAdapterTimeout);
    // Set on failure too. With length 56 and residual 20 it gives 36; the min keeps an oversized
    // residual from taking the result below zero.
    if (buffer != nullptr)
        buffer->transferred = buffer->length - std::min(request_.residual, buffer->length);
    // A request that finished without a wait may have left the event set, which would end the next
    // command's wait at once.
    event_.Reset();

    if (request_.header.status != Aspi::kCompleted)
        return false;
    // Sense key 1 means the drive recovered by itself, so the command still succeeds. The 0x7E
    // mask ignores bits 7 and 0, accepting 0x70, 0x71, 0xF0 and 0xF1.
    if ((request_.senseArea[2] & 0x0F) == 0x01 && (request_.senseArea[0] & 0x7E) == 0x70)
        Log(LogLevel::Normal, KString::FromFormat("Recovered error on command %02X: ", block.bytes[0]) +
                                      SenseCode(request_.senseArea).ToText());
    return true;
}

TransportStatus ASPIDevice::GetStatus()
{
    return {request_.header.status, request_.adapterStatus, request_.targetStatus};
}

Driver* ASPIDevice::GetDriver() { return driver_; }

KString ASPIDevice::GetDeviceID() { return driver_ ? driver_->GetDeviceID(this) : KString(); }

bool ASPIDevice::EnableMediaChangeNotification(bool)
{
    return true;  // no per-handle control on this platform
}

bool ASPIDevice::GetDeviceInfoEx(DeviceInfoEx* info)
{
    if (!PhysicalDevice::GetDeviceInfoEx(info))
        return false;
    AddBusInfo(GetDeviceInfo().path, info);
    return true;
}

}  // namespace DrvLib
