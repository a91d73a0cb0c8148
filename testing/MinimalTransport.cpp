/*
 * Finds recorders through the platform back ends and runs SCSI commands on them for the driver
 * library. A scan opens each node, identifies it by INQUIRY and replaces the driver's table, which
 * later calls address by index. Creating a device opens the node again and hands that link to the
 * device, which also holds a reference on its driver. The table is shared and guarded by a mutex,
 * so a scan has to come before the first lookup.
 */
#include "testing/MinimalTransport.h"

#include <algorithm>
#include <cstring>

namespace Testing {

namespace {

constexpr uint32_t kScanInquiryTimeoutMs = 10000;

}  // namespace

MinimalDevice::MinimalDevice(MinimalDriver* driver, const DrvLib::DeviceInfo& info,
                             std::unique_ptr<Platform::RecorderLink> link, ILogger* logger)
    : PhysicalDevice(info, logger), driver_(driver), link_(std::move(link))
{
    driver_->Retain();
}

MinimalDevice::~MinimalDevice()
{
    // Exclusive use is given back while the link still exists. The driver reference goes last, as
    // dropping it may end the driver's life.
    if (exclusive_)
        link_->ReleaseExclusiveUse();
    link_.reset();
    driver_->Release();
}

bool MinimalDevice::Execute(const DrvLib::CommandBlock& block, uint32_t timeoutMs, DrvLib::CommandBuffer* buffer,
                            int direction)
{
    Platform::ScsiCommand command;
    command.cdb = block.bytes;
    command.cdbLength = block.length;
    // An absent or empty buffer leaves the command's data fields at their defaults. Direction 0
    // reads from the device; any other value writes to it.
    if (buffer != nullptr && buffer->length != 0) {
        command.data = buffer->data;
        command.transferLength = buffer->length;
        command.direction = direction == 0 ? Platform::DataDirection::FromDevice : Platform::DataDirection::ToDevice;
    }
    command.timeoutMs = timeoutMs;
    // Clearing first keeps sense bytes of an earlier command from showing behind a shorter new
    // reply, and the copy is limited to the member's size.
    std::memset(sense_, 0, sizeof(sense_));
    const Platform::ScsiOutcome outcome = link_->Execute(command);
    std::memcpy(sense_, outcome.sense, std::min<size_t>(outcome.senseLength, sizeof(sense_)));
    // The residual is capped at the buffer length so that the unsigned subtraction can't wrap:
    // 2048 requested with 48 left gives 2000.
    if (buffer != nullptr)
        buffer->transferred = buffer->length - std::min(outcome.residual, buffer->length);
    status_ = {outcome.status, outcome.hostStatus, outcome.targetStatus};
    return outcome.Succeeded();
}

DrvLib::Driver* MinimalDevice::GetDriver() { return driver_; }

KString MinimalDevice::GetDeviceID() { return driver_->GetDeviceID(this); }

bool MinimalDevice::EnableMediaChangeNotification(bool enable) { return link_->SetMediaChangeNotification(enable); }

int MinimalDevice::PrepareExclusiveUse()
{
    const int result = PhysicalDevice::PrepareExclusiveUse();
    if (result != 0)
        return result;
    const int taken = link_->TakeExclusiveUse();
    // Remembers whether the link was really taken, so that the destructor and EndExclusiveUse
    // release only what is held.
    exclusive_ = taken == 0;
    return taken;
}

int MinimalDevice::EndExclusiveUse(bool ejectAfterJob)
{
    const int result = PhysicalDevice::EndExclusiveUse(ejectAfterJob);
    if (exclusive_)
        link_->ReleaseExclusiveUse();
    exclusive_ = false;
    return result;
}

bool MinimalDriver::Scan()
{
    std::vector<Entry> found;
    for (const Platform::RecorderDescriptor& d : Platform::RecorderBackends::EnumerateAll()) {
        std::unique_ptr<Platform::RecorderLink> link = Platform::RecorderBackends::Open(d.node);
        // Nodes that don't open or don't answer INQUIRY are skipped and take no index or letter.
        if (!link)
            continue;
        // Standard INQUIRY (SPC-4 6.6) for the identity.
        uint8_t cdb[6] = {0x12, 0, 0, 0, 56, 0};
        uint8_t reply[56] = {};
        Platform::ScsiCommand inquiry;
        inquiry.cdb = cdb;
        inquiry.cdbLength = sizeof(cdb);
        inquiry.data = reply;
        inquiry.transferLength = sizeof(reply);
        inquiry.direction = Platform::DataDirection::FromDevice;
        inquiry.timeoutMs = kScanInquiryTimeoutMs;
        const Platform::ScsiOutcome outcome = link->Execute(inquiry);
        if (!outcome.Succeeded())
            continue;
        Entry e;
        e.node = d.node;
        // Only the bytes that arrived count as identity: a residual of 20 leaves 36 of the 56.
        e.info.SetIdentity(reply, sizeof(reply) - std::min<uint32_t>(outcome.residual, sizeof(reply)));
        e.info.adapter = d.hasAddress ? static_cast<uint8_t>(d.address.host) : 255;
        // Without a bus address, adapter 255 and the position in the list stand in for one.
        e.info.target = d.hasAddress ? static_cast<uint8_t>(d.address.target) : static_cast<uint8_t>(found.size());
        e.info.lun = d.hasAddress ? static_cast<uint8_t>(d.address.lun) : 0;
        // Recorders are named by letters from "D:" in enumeration order.
        e.info.path = KString::FromFormat("%c:", static_cast<char>('D' + std::min<size_t>(found.size(), 22)));
        found.push_back(e);
    }
    // The lock covers only the swap, so callers see the old table during the slow device commands.
    std::lock_guard<std::mutex> lock(tableMutex_);
    entries_ = std::move(found);
    return true;
}

int MinimalDriver::GetDeviceCount()
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    return static_cast<int>(entries_.size());
}

DrvLib::DeviceInfo MinimalDriver::GetDeviceDescriptor(int index)
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return DrvLib::DeviceInfo();
    return entries_[index].info;
}

DrvLib::MMDevice* MinimalDriver::CreateDevice(int index)
{
    Entry e;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        if (index < 0 || index >= static_cast<int>(entries_.size()))
            return nullptr;
        // The entry is copied so that opening the node happens outside the lock.
        e = entries_[index];
    }
    std::unique_ptr<Platform::RecorderLink> link = Platform::RecorderBackends::Open(e.node);
    if (!link)
        return nullptr;
    return new MinimalDevice(this, e.info, std::move(link), logger_);
}

int MinimalDriver::IndexOf(const KString& node)
{
    std::lock_guard<std::mutex> lock(tableMutex_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].node == node)
            return static_cast<int>(i);
    }
    return -1;
}

KString MinimalDriver::GetDeviceID(DrvLib::MMDevice* device)
{
    // A device of another class, or null, gets an empty ID.
    if (dynamic_cast<MinimalDevice*>(device) == nullptr)
        return KString();
    return device->GetName();
}

}  // namespace Testing
