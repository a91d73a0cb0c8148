// A small recorder backend for the tests of the platform layer and the
// transports above it: recorders that answer every command through a handler
// and count what they were sent.
#pragma once

#include "platform/RecorderBackend.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PlatformTesting {

using Handler = std::function<Platform::ScsiOutcome(const Platform::ScsiCommand&)>;

class FakeRecorderBackend : public Platform::RecorderBackend, public std::enable_shared_from_this<FakeRecorderBackend> {
public:
    // Recorders "<prefix>0", "<prefix>1", ...
    FakeRecorderBackend(std::string prefix, int count) : prefix_(std::move(prefix)), count_(count) {}

    KString GetName() const override { return KString("fake"); }

    std::vector<Platform::RecorderDescriptor> Enumerate() override
    {
        std::vector<Platform::RecorderDescriptor> list;
        for (int i = 0; i < count_; ++i) {
            Platform::RecorderDescriptor d;
            d.node = KString((prefix_ + std::to_string(i)).c_str());
            d.name = KString("FAKE RECORDER");
            if (static_cast<size_t>(i) < addresses.size()) {
                d.address = addresses[i];
                d.hasAddress = true;
            }
            list.push_back(d);
        }
        return list;
    }

    bool Owns(const KString& node) const override
    {
        const std::string n = node.ToAnsi();
        return n.rfind(prefix_, 0) == 0 && n.size() > prefix_.size();
    }

    std::unique_ptr<Platform::RecorderLink> Open(const KString& node, int* osError = nullptr) override
    {
        if (osError)
            *osError = 0;
        std::lock_guard<std::mutex> lock(mutex);
        ++opens;
        return std::make_unique<Link>(shared_from_this(), node.ToAnsi());
    }

    // Called for every command; by default INQUIRY of a CD/DVD device, else GOOD.
    Handler handler;
    std::vector<Platform::RecorderAddress> addresses;  // of the first recorders; the rest have none
    std::vector<std::string> executedOn;               // node of every command
    std::vector<Platform::ScsiCommand> commands;
    int opens = 0;
    std::mutex mutex;  // guards the records above when links run on several threads

private:
    class Link : public Platform::RecorderLink {
    public:
        Link(std::shared_ptr<FakeRecorderBackend> owner, std::string node)
            : owner_(std::move(owner)), node_(std::move(node))
        {
        }
        bool IsWritable() const override { return true; }
        Platform::ScsiOutcome Execute(const Platform::ScsiCommand& command) override
        {
            {
                std::lock_guard<std::mutex> lock(owner_->mutex);
                owner_->executedOn.push_back(node_);
                owner_->commands.push_back(command);
            }
            if (owner_->handler)
                return owner_->handler(command);
            Platform::ScsiOutcome out;
            out.status = Platform::ScsiOutcome::kCompleted;
            if (command.cdb[0] == 0x12 && command.data != nullptr && command.transferLength >= 36) {
                auto* d = static_cast<uint8_t*>(command.data);
                d[0] = 0x05;
                std::memcpy(d + 8, "FAKE    RECORDER        1.00", 28);
            }
            return out;
        }
        Platform::RecorderAddress GetAddress() const override { return {}; }
        Platform::BusType GetBusType() const override { return Platform::BusType::Atapi; }
        Platform::BusTransfer GetBusTransfer() const override { return Platform::BusTransfer::Dma; }
        int TakeExclusiveUse() override { return 0; }
        void ReleaseExclusiveUse() override {}

    private:
        std::shared_ptr<FakeRecorderBackend> owner_;
        std::string node_;
    };

    std::string prefix_;
    int count_;
};

// Registers a backend for the life of a test.
class ScopedFakeBackend {
public:
    ScopedFakeBackend(const std::string& prefix, int count)
        : backend_(std::make_shared<FakeRecorderBackend>(prefix, count))
    {
        Platform::RecorderBackends::Add(backend_);
    }
    ~ScopedFakeBackend() { Platform::RecorderBackends::Remove(backend_); }
    FakeRecorderBackend* operator->() const { return backend_.get(); }

private:
    std::shared_ptr<FakeRecorderBackend> backend_;
};

}  // namespace PlatformTesting
