// SgioBackend: the recorders of this computer (RecorderBackend.h), found in
// sysfs and driven through SG_IO.
//
// Nodes are opened non-blocking (without O_NONBLOCK the cdrom driver refuses
// a read-write open of non-RAM media and any open of an empty drive),
// read-write when allowed, else read-only; only nodes that sysfs lists as
// optical drives are opened at all.
#pragma once

#include "platform/RecorderBackend.h"
#include "platform/SgioSystem.h"
#include "platform/SysfsRecorders.h"

#include <memory>
#include <string>

namespace Platform {

class SgioBackend : public RecorderBackend {
public:
    explicit SgioBackend(std::string sysfsRoot = "/sys", std::string devRoot = "/dev",
                         std::shared_ptr<SgioSystem> system = SgioSystem::Native());

    // Registers the backend of this computer's drives (/sys, /dev) with
    // RecorderBackends once; later calls do nothing. The library calls it when
    // it starts; test programs that want only emulated recorders do not.
    static void InstallSystemBackend();

    KString GetName() const override { return KString("sgio"); }
    std::vector<RecorderDescriptor> Enumerate() override;
    bool Owns(const KString& node) const override;
    std::unique_ptr<RecorderLink> Open(const KString& node, int* osError = nullptr) override;

private:
    SysfsRecorders sysfs_;
    std::shared_ptr<SgioSystem> system_;
};

}  // namespace Platform
