// EmulatedRecorderBackend: links to emulated recorders.
#include "testing/EmulatedRecorderBackend.h"

#include <atomic>
#include <cerrno>

namespace Testing {

using Platform::ScsiCommand;
using Platform::ScsiOutcome;

namespace {

// The number of the next recorder added to any backend.
std::atomic<int> nextNumber{0};

// Commands that change the medium or the drive need a writable handle, as
// SG_IO on a read-only descriptor refuses them (EPERM).
bool NeedsWriteAccess(uint8_t opcode)
{
    // Opcodes not listed here pass through a read-only link, so a further command that changes the
    // disc or the drive needs a case of its own.
    switch (opcode) {
    case 0x04:
    case 0x2A:
    case 0xAA:
    case 0x35:
    case 0x53:
    case 0x55:
    case 0x5B:
    case 0x5D:
    case 0xA1:
    case 0xA3:
    case 0xB6:
    case 0xBF:
        return true;
    default:
        return false;
    }
}

// One open handle on a recorder. The link's own address serves as the holder identity for
// exclusive use, so two links to the same recorder compete like two separate openers.
class EmulatedLink : public Platform::RecorderLink {
public:
    EmulatedLink(std::shared_ptr<EmulatedRecorder> recorder, bool writable)
        : recorder_(std::move(recorder)), writable_(writable)
    {
    }
    // Exclusive use ends with the link; otherwise the recorder would keep a dead link's address as
    // its holder.
    ~EmulatedLink() override { recorder_->ReleaseExclusiveUse(this); }

    bool IsWritable() const override { return writable_; }

    ScsiOutcome Execute(const ScsiCommand& command) override
    {
        // The opcode is read only after the pointer and length are checked; a null or empty
        // command block goes on to the recorder. A refused command never reaches the recorder, so
        // it neither appears in its log nor uses up an injected fault.
        if (!writable_ && command.cdb && command.cdbLength > 0 && NeedsWriteAccess(command.cdb[0])) {
            ScsiOutcome refused;
            refused.status = ScsiOutcome::kFailed;
            refused.hostStatus = ScsiOutcome::kHostError;
            refused.osError = EPERM;
            return refused;
        }
        return recorder_->Execute(command);
    }

    Platform::RecorderAddress GetAddress() const override { return recorder_->GetModel().address; }
    Platform::BusType GetBusType() const override { return recorder_->GetModel().bus; }
    Platform::BusTransfer GetBusTransfer() const override { return recorder_->GetModel().transfer; }
    int TakeExclusiveUse() override { return recorder_->TakeExclusiveUse(this); }
    void ReleaseExclusiveUse() override { recorder_->ReleaseExclusiveUse(this); }
    bool SetMediaChangeNotification(bool enable) override
    {
        // The setting is kept in the recorder, not in the link, so it is shared by its links and
        // outlasts this one.
        recorder_->SetMediaChangeNotification(enable);
        return true;
    }

private:
    // Shared ownership keeps the recorder alive for an open link even after the backend has
    // dropped its slot.
    std::shared_ptr<EmulatedRecorder> recorder_;
    bool writable_;
};

}  // namespace

std::shared_ptr<EmulatedRecorderBackend> EmulatedRecorderBackend::Install()
{
    auto backend = std::make_shared<EmulatedRecorderBackend>();
    Platform::RecorderBackends::Add(backend);
    return backend;
}

void EmulatedRecorderBackend::Uninstall()
{
    // Remove takes a shared_ptr; find ours among the registered ones.
    for (const auto& backend : Platform::RecorderBackends::GetAll()) {
        // Only the raw pointer is at hand here, so identity is compared by address. A backend that
        // is not registered matches nothing and the call has no effect.
        if (backend.get() == this) {
            Platform::RecorderBackends::Remove(backend);
            return;
        }
    }
}

KString EmulatedRecorderBackend::Add(std::shared_ptr<EmulatedRecorder> recorder, bool readOnly)
{
    // Each backend has its own lock_, so the process-wide counter has to be atomic by itself.
    // Numbers are not handed out again after Remove.
    KString node = KString::FromFormat("emulated:%d", nextNumber.fetch_add(1));
    std::lock_guard<std::mutex> guard(lock_);
    // The recorder must not be null: Enumerate dereferences it, and Find could not tell such a
    // slot from a missing node.
    slots_.push_back({node, std::move(recorder), readOnly});
    return node;
}

void EmulatedRecorderBackend::Remove(const KString& node)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->node == node) {
            // Erasing invalidates the iterator, hence the immediate return; nodes are unique, so
            // there is no second match to look for.
            slots_.erase(it);
            return;
        }
    }
}

std::shared_ptr<EmulatedRecorder> EmulatedRecorderBackend::Find(const KString& node) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const Slot& slot : slots_) {
        if (slot.node == node)
            return slot.recorder;
    }
    return nullptr;
}

std::vector<Platform::RecorderDescriptor> EmulatedRecorderBackend::Enumerate()
{
    // The lock is held for the whole walk, so the list is a consistent snapshot of the slots.
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Platform::RecorderDescriptor> list;
    for (const Slot& slot : slots_) {
        const DriveModel& model = slot.recorder->GetModel();
        Platform::RecorderDescriptor d;
        d.node = slot.node;
        d.name = KString((model.vendor + " " + model.product).c_str());
        d.address = model.address;
        d.hasAddress = true;
        d.bus = model.bus;
        d.transfer = model.transfer;
        list.push_back(d);
    }
    return list;
}

// The answer can be outdated once the lock is released; a node removed before Open is called gives
// ENOENT there.
bool EmulatedRecorderBackend::Owns(const KString& node) const { return Find(node) != nullptr; }

std::unique_ptr<Platform::RecorderLink> EmulatedRecorderBackend::Open(const KString& node, int* osError)
{
    bool readOnly = false;
    std::shared_ptr<EmulatedRecorder> recorder;
    {
        // Recorder and access mode are copied under one lock so that they belong to the same slot;
        // Find would return the recorder alone.
        std::lock_guard<std::mutex> guard(lock_);
        for (const Slot& slot : slots_) {
            if (slot.node == node) {
                recorder = slot.recorder;
                readOnly = slot.readOnly;
            }
        }
    }
    if (!recorder) {
        // osError is optional and is written only on failure.
        if (osError)
            *osError = ENOENT;
        return nullptr;
    }
    return std::make_unique<EmulatedLink>(std::move(recorder), !readOnly);
}

}  // namespace Testing
