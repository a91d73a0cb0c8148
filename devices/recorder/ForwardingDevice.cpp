#include "devices/recorder/ForwardingDevice.h"

namespace DrvLib {

ForwardingDevice::ForwardingDevice(MMDevice* inner) : inner_(inner) {}

ForwardingDevice::~ForwardingDevice() = default;

// --- identity and status -----------------------------------------------------

const uint8_t* ForwardingDevice::GetSenseData() { return inner_->GetSenseData(); }
TransportStatus ForwardingDevice::GetStatus() { return inner_->GetStatus(); }
const DeviceInfo& ForwardingDevice::GetDeviceInfo() { return inner_->GetDeviceInfo(); }
Driver* ForwardingDevice::GetDriver() { return inner_->GetDriver(); }
void ForwardingDevice::NoOperation() { inner_->NoOperation(); }
KString ForwardingDevice::GetDeviceID() { return inner_->GetDeviceID(); }
IDiscID* ForwardingDevice::CreateDiscID() { return inner_->CreateDiscID(); }
void ForwardingDevice::SetCloseAfterEachCommand(bool close) { inner_->SetCloseAfterEachCommand(close); }

// --- unit, medium and mode pages ---------------------------------------------

bool ForwardingDevice::TestUnitReady(uint32_t timeoutMs) { return inner_->TestUnitReady(timeoutMs); }
bool ForwardingDevice::LoadMedium(bool eject) { return inner_->LoadMedium(eject); }
bool ForwardingDevice::StartStopUnit(bool start) { return inner_->StartStopUnit(start); }
bool ForwardingDevice::Blank(uint8_t blankingType) { return inner_->Blank(blankingType); }
bool ForwardingDevice::GetWriteParams(uint8_t* page) { return inner_->GetWriteParams(page); }
bool ForwardingDevice::SetWriteParams(const uint8_t* page) { return inner_->SetWriteParams(page); }
bool ForwardingDevice::GetErrorRecoveryParams(uint8_t* page) { return inner_->GetErrorRecoveryParams(page); }
bool ForwardingDevice::SetErrorRecoveryParams(const uint8_t* page) { return inner_->SetErrorRecoveryParams(page); }

// --- tracks, sessions and disc structure -----------------------------------------

bool ForwardingDevice::CloseTrackSession(bool closeSession) { return inner_->CloseTrackSession(closeSession); }
bool ForwardingDevice::CloseTrackDVD(uint8_t closeFunction, uint16_t number)
{
    return inner_->CloseTrackDVD(closeFunction, number);
}
bool ForwardingDevice::RequestSense(uint8_t* sense) { return inner_->RequestSense(sense); }
bool ForwardingDevice::ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf,
                               uint8_t control)
{
    return inner_->ReadTOC(format, buffer, trackOrSession, msf, control);
}
bool ForwardingDevice::ReadDiscInformation(uint8_t* info) { return inner_->ReadDiscInformation(info); }
bool ForwardingDevice::ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType)
{
    return inner_->ReadTrackInformation(addressOrNumber, info, addressType);
}
bool ForwardingDevice::GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType)
{
    return inner_->GetFormatCapacity(capacity, blockLength, descriptorType);
}
bool ForwardingDevice::ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes)
{
    return inner_->ReadBufferCapacity(bufferLength, freeBytes);
}
bool ForwardingDevice::FlushCache(uint32_t timeoutMs, bool immediate) { return inner_->FlushCache(timeoutMs, immediate); }
bool ForwardingDevice::ReadCapacity(uint32_t* lastLba, uint32_t* blockLength)
{
    return inner_->ReadCapacity(lastLba, blockLength);
}
bool ForwardingDevice::ReserveTrack(uint32_t sizeOrAddress, bool byAddress)
{
    return inner_->ReserveTrack(sizeOrAddress, byAddress);
}

// --- reading -------------------------------------------------------------------

bool ForwardingDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    return inner_->Read10(lba, count, buffer);
}
bool ForwardingDevice::ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer)
{
    return inner_->ReadCD(lba, count, flags, subChannel, buffer);
}
bool ForwardingDevice::ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer)
{
    return inner_->ReadSubChannel(format, track, buffer);
}
bool ForwardingDevice::SendOPC() { return inner_->SendOPC(); }
bool ForwardingDevice::ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer)
{
    return inner_->ReadDVDStructure(mediaType, layer, format, buffer);
}
bool ForwardingDevice::SendDVDStructure(uint8_t format, CommandBuffer* buffer)
{
    return inner_->SendDVDStructure(format, buffer);
}
bool ForwardingDevice::Inquiry(uint8_t* data) { return inner_->Inquiry(data); }
bool ForwardingDevice::LockMedium(bool lock) { return inner_->LockMedium(lock); }

// --- writing -------------------------------------------------------------------

bool ForwardingDevice::Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    return inner_->Write10(lba, count, buffer);
}
bool ForwardingDevice::Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag)
{
    return inner_->Write12(lba, count, buffer, streaming, secondFlag);
}
bool ForwardingDevice::SendCueSheet(const CueSheet& sheet) { return inner_->SendCueSheet(sheet); }
void ForwardingDevice::Rewind() { inner_->Rewind(); }
bool ForwardingDevice::FormatUnit(const uint8_t* parameterList) { return inner_->FormatUnit(parameterList); }

// --- capabilities ----------------------------------------------------------------

bool ForwardingDevice::GetCDDVDCapabilities(uint8_t* record) { return inner_->GetCDDVDCapabilities(record); }
bool ForwardingDevice::IsPOWFeatureCurrent() { return inner_->IsPOWFeatureCurrent(); }
bool ForwardingDevice::WaitForReady(int32_t timeoutMs, int32_t intervalMs)
{
    return inner_->WaitForReady(timeoutMs, intervalMs);
}
KString ForwardingDevice::GetName() { return inner_->GetName(); }
MediumType ForwardingDevice::GetMediumType() { return inner_->GetMediumType(); }
bool ForwardingDevice::GetCapabilities(uint64_t* capabilities, uint64_t requestedMask)
{
    return inner_->GetCapabilities(capabilities, requestedMask);
}
bool ForwardingDevice::GetWriteModes(DeviceFeatureSet* modes) { return inner_->GetWriteModes(modes); }
bool ForwardingDevice::GetMaxWriteSpeed(uint32_t* kbPerSecond) { return inner_->GetMaxWriteSpeed(kbPerSecond); }
bool ForwardingDevice::GetMaxReadSpeed(uint32_t* kbPerSecond) { return inner_->GetMaxReadSpeed(kbPerSecond); }
bool ForwardingDevice::GetCurrentReadSpeed(uint32_t* kbPerSecond) { return inner_->GetCurrentReadSpeed(kbPerSecond); }
bool ForwardingDevice::GetCurrentWriteSpeed(uint32_t* kbPerSecond)
{
    return inner_->GetCurrentWriteSpeed(kbPerSecond);
}
bool ForwardingDevice::GetReadSpeeds(SpeedSet& speeds) { return inner_->GetReadSpeeds(speeds); }
bool ForwardingDevice::GetWriteSpeeds(SpeedSet& speeds) { return inner_->GetWriteSpeeds(speeds); }
bool ForwardingDevice::SetWriteSpeed(const Speed& speed) { return inner_->SetWriteSpeed(speed); }
bool ForwardingDevice::SetReadSpeed(const Speed& speed) { return inner_->SetReadSpeed(speed); }
bool ForwardingDevice::GetDeviceInfoEx(DeviceInfoEx* info) { return inner_->GetDeviceInfoEx(info); }
bool ForwardingDevice::SetRegionalCode(int region) { return inner_->SetRegionalCode(region); }

// --- system integration ------------------------------------------------------------

bool ForwardingDevice::EnableMediaChangeNotification(bool enable)
{
    return inner_->EnableMediaChangeNotification(enable);
}
int ForwardingDevice::PrepareExclusiveUse(TaskList* tasks) { return inner_->PrepareExclusiveUse(tasks); }
int ForwardingDevice::EndExclusiveUse(TaskList* tasks) { return inner_->EndExclusiveUse(tasks); }
bool ForwardingDevice::GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer)
{
    return inner_->GetEventStatusNotification(classRequest, buffer);
}
int ForwardingDevice::CompleteWriting() { return inner_->CompleteWriting(); }
void ForwardingDevice::DiscardWriting() { inner_->DiscardWriting(); }

}  // namespace DrvLib
