/*
 * Joins the sysfs scan to the SG_IO link: sysfs_ decides which nodes count as recorders, and
 * system_ does the opening. Enumerate copies the scan results into descriptors without opening a
 * node. Open looks the node up in sysfs again and gives the resulting descriptor to a new
 * SgioLink, which owns it from then on.
 */
#include "platform/SgioBackend.h"

#include "platform/SgioLink.h"

#include <cerrno>
#include <fcntl.h>

#include <mutex>

namespace Platform {

SgioBackend::SgioBackend(std::string sysfsRoot, std::string devRoot, std::shared_ptr<SgioSystem> system)
    : sysfs_(std::move(sysfsRoot), std::move(devRoot)), system_(std::move(system))
{
}

void SgioBackend::InstallSystemBackend()
{
    static std::once_flag once;
    std::call_once(once, [] { RecorderBackends::Add(std::make_shared<SgioBackend>()); });
}

std::vector<RecorderDescriptor> SgioBackend::Enumerate()
{
    std::vector<RecorderDescriptor> list;
    for (const SysfsRecorder& found : sysfs_.Scan()) {
        RecorderDescriptor d;
        d.node = KString(found.node.c_str());
        d.name = KString(found.name.c_str());
        d.address = found.address;
        d.hasAddress = found.hasAddress;
        d.bus = found.bus;
        d.transfer = found.transfer;
        list.push_back(std::move(d));
    }
    return list;
}

bool SgioBackend::Owns(const KString& node) const { return !sysfs_.KernelNameOf(node.ToAnsi()).empty(); }

std::unique_ptr<RecorderLink> SgioBackend::Open(const KString& node, int* osError)
{
    if (osError)
        *osError = 0;
    const std::string path = node.ToAnsi();
    SysfsRecorder entry;
    const std::string kernelName = sysfs_.KernelNameOf(path);
    // KernelNameOf only checks the form of the path, so the sg node of a hard disk passes it;
    // Describe then asks sysfs and turns it down, and the node is never opened.
    if (kernelName.empty() || !sysfs_.Describe(kernelName, &entry)) {
        if (osError)
            *osError = ENODEV;
        return nullptr;
    }
    bool writable = true;
    int fd = system_->Open(entry.node, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        writable = false;
        fd = system_->Open(entry.node, O_RDONLY | O_NONBLOCK);
    }
    if (fd < 0) {
        // Open gives -errno, so -13 is reported as 13 (EACCES). The error comes from the read-only
        // attempt.
        if (osError)
            *osError = -fd;
        return nullptr;
    }
    return std::make_unique<SgioLink>(system_, std::move(entry), fd, writable);
}

}  // namespace Platform
