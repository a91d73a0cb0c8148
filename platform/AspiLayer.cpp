/*
 * Answers ASPI requests with the recorders the backends list. GetASPI32SupportInfo rebuilds the
 * adapter list, and later requests find their adapter in it by index; until that first call the
 * list is empty and device requests fail. An execute request becomes a ScsiCommand, runs on the
 * adapter's link, and its outcome is translated back into the request block. The list has its own
 * mutex, not held while a command runs, so a slow command on one recorder does not hold up
 * requests to another.
 */
#include "platform/AspiLayer.h"

#include "platform/CompletionEvent.h"
#include "platform/DriveLetters.h"
#include "platform/RecorderBackend.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Aspi {

namespace {

// One host adapter: one recorder, opened on its first command and kept open.
struct Adapter {
    // Declared before link, so the link is destroyed first, while its backend is still held.
    std::shared_ptr<RecorderBackend> owner;
    KString node;
    KString name;
    std::mutex mutex;  // one command at a time; guards link
    // Stays null when opening fails, so the next command tries again.
    std::unique_ptr<RecorderLink> link;
};

class AspiBus {
public:
    static AspiBus& Instance()
    {
        // Never destroyed: a job may use it while the process exits.
        static AspiBus* bus = new AspiBus;
        return *bus;
    }

    // Lists the recorders again; adapters of recorders still present keep
    // their open link.
    size_t Refresh()
    {
        // The order of RecorderBackends::EnumerateAll, which the drive letters follow.
        std::vector<std::pair<std::shared_ptr<RecorderBackend>, RecorderDescriptor>> found;
        // Listed before the lock is taken, so lookups are not held up by it.
        for (const std::shared_ptr<RecorderBackend>& backend : RecorderBackends::GetAll()) {
            for (RecorderDescriptor& d : backend->Enumerate())
                found.emplace_back(backend, std::move(d));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::shared_ptr<Adapter>> next;
        for (auto& entry : found) {
            const std::shared_ptr<RecorderBackend>& owner = entry.first;
            const RecorderDescriptor& d = entry.second;
            auto same = std::find_if(adapters_.begin(), adapters_.end(), [&](const std::shared_ptr<Adapter>& a) {
                return a->owner == owner && a->node == d.node;
            });
            if (same != adapters_.end()) {
                // The same object moves to its new index: with A, B before and B, C now, B goes
                // from 1 to 0 with its open link, and A is dropped. A command still running on A
                // keeps it alive through its own shared_ptr.
                next.push_back(*same);
            } else {
                auto adapter = std::make_shared<Adapter>();
                adapter->owner = owner;
                adapter->node = d.node;
                adapter->name = d.name;
                next.push_back(std::move(adapter));
            }
        }
        adapters_ = std::move(next);
        return adapters_.size();
    }

    std::shared_ptr<Adapter> Get(uint8_t index, size_t* position = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= adapters_.size())
            return nullptr;
        if (position)
            *position = index;
        return adapters_[index];
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return adapters_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Adapter>> adapters_;
};

// Pads with blanks and writes no terminator: the 14 characters of ASPI for WIN32 get two blanks in
// a 16-byte field, and Quillon recorder fills one exactly.
void CopyText(char* field, size_t size, const char* text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

uint32_t HostAdapterInquiry(SrbHostAdapterInquiry* srb)
{
    AspiBus& bus = AspiBus::Instance();
    const size_t count = bus.Count();
    // Adapter 0 is accepted even on an empty bus, so a caller can learn that the count is 0.
    if (srb->header.adapter != 0 && srb->header.adapter >= count)
        return srb->header.status = kInvalidAdapter;
    // Capped because the cast alone would turn 300 into 44.
    srb->adapterCount = static_cast<uint8_t>(std::min<size_t>(count, 255));
    srb->adapterScsiId = 7;
    CopyText(srb->managerId, sizeof(srb->managerId), "ASPI for WIN32");
    CopyText(srb->adapterId, sizeof(srb->adapterId), "Quillon recorder");
    std::memset(srb->unique, 0, sizeof(srb->unique));
    return srb->header.status = kCompleted;
}

uint32_t GetDeviceType(SrbGetDeviceType* srb)
{
    if (!AspiBus::Instance().Get(srb->header.adapter))
        return srb->header.status = kInvalidAdapter;
    if (srb->target != 0 || srb->lun != 0)
        return srb->header.status = kNoDevice;
    srb->deviceType = 5;  // CD/DVD device
    return srb->header.status = kCompleted;
}

uint32_t GetDiskInfo(SrbGetDiskInfo* srb)
{
    size_t position = 0;
    if (!AspiBus::Instance().Get(srb->header.adapter, &position))
        return srb->header.status = kInvalidAdapter;
    if (srb->target != 0 || srb->lun != 0)
        return srb->header.status = kNoDevice;
    const char letter = DriveLetters::LetterAt(position);
    srb->driveFlags = 0;
    srb->driveNumber = letter != 0 ? static_cast<uint8_t>(letter - 'A') : kNoDriveNumber;
    srb->heads = 0;
    srb->sectors = 0;
    return srb->header.status = kCompleted;
}

// The exits of Execute go through here, so a sender waiting on its event is released on failure
// too. The status is stored before the event is set, and srb is not touched afterwards, because
// the sender may reuse or free it once woken.
uint32_t Finish(SrbExecute* srb, uint8_t status)
{
    srb->header.status = status;
    if ((srb->header.flags & kFlagEventNotify) && srb->postProc != nullptr)
        static_cast<CompletionEvent*>(srb->postProc)->Set();
    return status;
}

uint32_t Execute(SrbExecute* srb)
{
    // Set before the checks so that early exits leave defined results; the residual starts as the
    // whole buffer, meaning nothing transferred.
    srb->adapterStatus = kAdapterOk;
    srb->targetStatus = 0;
    srb->residual = srb->bufferLength;
    std::memset(srb->senseArea, 0, sizeof(srb->senseArea));
    if (srb->cdbLength == 0 || srb->cdbLength > sizeof(srb->cdb) ||
        (srb->bufferLength != 0 && srb->buffer == nullptr) ||
        (srb->header.flags & (kFlagDataIn | kFlagDataOut)) == (kFlagDataIn | kFlagDataOut))
        return Finish(srb, kInvalidSrb);
    std::shared_ptr<Adapter> adapter = AspiBus::Instance().Get(srb->header.adapter);
    if (!adapter)
        return Finish(srb, kInvalidAdapter);
    if (srb->target != 0 || srb->lun != 0) {
        srb->adapterStatus = kAdapterSelectionTimeout;  // nobody answers at that address
        return Finish(srb, kError);
    }

    ScsiCommand command;
    command.cdb = srb->cdb;
    command.cdbLength = srb->cdbLength;
    if (srb->bufferLength != 0) {
        command.data = srb->buffer;
        command.transferLength = srb->bufferLength;
        // Without either direction flag, data is taken to come from the device.
        command.direction = (srb->header.flags & kFlagDataOut) ? DataDirection::ToDevice : DataDirection::FromDevice;
    }
    command.timeoutMs = srb->timeoutMs;

    ScsiOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(adapter->mutex);
        if (!adapter->link)
            adapter->link = adapter->owner->Open(adapter->node);
        if (!adapter->link) {
            srb->adapterStatus = kAdapterSelectionTimeout;
            return Finish(srb, kError);
        }
        outcome = adapter->link->Execute(command);
    }
    srb->residual = std::min(outcome.residual, srb->bufferLength);
    // With 18 sense bytes reported and 14 wanted, 14 are copied and the rest of the area stays
    // zero.
    const size_t senseBytes = std::min<size_t>({outcome.senseLength, srb->senseLength, sizeof(srb->senseArea)});
    std::memcpy(srb->senseArea, outcome.sense, senseBytes);
    if (outcome.Succeeded())
        return Finish(srb, kCompleted);
    // With host status 0, adapterStatus stays kAdapterOk, and only targetStatus and the sense data
    // tell of the failure.
    if (outcome.hostStatus == ScsiOutcome::kHostTimedOut)
        srb->adapterStatus = kAdapterTimeout;
    else if (outcome.hostStatus != 0)
        srb->adapterStatus = kAdapterSelectionTimeout;
    srb->targetStatus = outcome.targetStatus;
    return Finish(srb, kError);
}

}  // namespace

uint32_t GetASPI32SupportInfo()
{
    const size_t count = AspiBus::Instance().Refresh();
    // No recorder gives 0xE800, two give 0x0102.
    if (count == 0)
        return uint32_t{kNoAdapters} << 8;
    return (uint32_t{kCompleted} << 8) | static_cast<uint32_t>(std::min<size_t>(count, 255));
}

uint32_t SendASPI32Command(void* srb)
{
    if (srb == nullptr)
        return kInvalidSrb;
    // The request blocks all begin with SrbHeader, so the command can be read before the block's
    // real type is known; it must match the block passed.
    SrbHeader* header = static_cast<SrbHeader*>(srb);
    switch (header->command) {
    case kHostAdapterInquiry:
        return HostAdapterInquiry(static_cast<SrbHostAdapterInquiry*>(srb));
    case kGetDeviceType:
        return GetDeviceType(static_cast<SrbGetDeviceType*>(srb));
    case kExecuteScsiCommand:
        return Execute(static_cast<SrbExecute*>(srb));
    case kGetDiskInfo:
        return GetDiskInfo(static_cast<SrbGetDiskInfo*>(srb));
    default:
        return header->status = kInvalidCommand;
    }
}

}  // namespace Platform::Aspi
