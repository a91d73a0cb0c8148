// EmulatedRecorderBackend: emulated recorders as a backend of the platform's
// recorder operations, for tests only. Install() registers a backend with
// Platform::RecorderBackends, so that the transports find the emulated
// recorders the way they find real drives; the shipped library never links
// this. Nodes are "emulated:N", numbered across every backend of the process,
// so that several backends (one per test rig) never name two recorders alike.
#pragma once

#include "platform/RecorderBackend.h"
#include "testing/EmulatedRecorder.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Testing {

class EmulatedRecorderBackend : public Platform::RecorderBackend {
public:
    // Creates a backend and registers it; Uninstall (or the destructor of
    // ScopedRecorderBackend) takes it out again.
    static std::shared_ptr<EmulatedRecorderBackend> Install();
    void Uninstall();

    // Adds a recorder and returns its node. readOnly: opens give read access only.
    KString Add(std::shared_ptr<EmulatedRecorder> recorder, bool readOnly = false);
    void Remove(const KString& node);
    std::shared_ptr<EmulatedRecorder> Find(const KString& node) const;

    KString GetName() const override { return KString("emulated"); }
    std::vector<Platform::RecorderDescriptor> Enumerate() override;
    bool Owns(const KString& node) const override;
    std::unique_ptr<Platform::RecorderLink> Open(const KString& node, int* osError = nullptr) override;

private:
    struct Slot {
        KString node;
        std::shared_ptr<EmulatedRecorder> recorder;
        bool readOnly = false;
    };

    mutable std::mutex lock_;
    std::vector<Slot> slots_;
};

// Installs a backend for the life of a test.
class ScopedRecorderBackend {
public:
    ScopedRecorderBackend() : backend_(EmulatedRecorderBackend::Install()) {}
    ~ScopedRecorderBackend() { backend_->Uninstall(); }
    ScopedRecorderBackend(const ScopedRecorderBackend&) = delete;
    ScopedRecorderBackend& operator=(const ScopedRecorderBackend&) = delete;
    EmulatedRecorderBackend& operator*() const { return *backend_; }
    EmulatedRecorderBackend* operator->() const { return backend_.get(); }

private:
    std::shared_ptr<EmulatedRecorderBackend> backend_;
};

}  // namespace Testing
