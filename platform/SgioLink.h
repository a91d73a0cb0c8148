// SgioLink: one open recorder of this computer, driven through the SG_IO
// request of the Linux SCSI layer (sg_io_hdr, <scsi/sg.h>).
//
// It fills the request, sends it and reports transport status, SCSI status,
// sense and residual (RecorderBackend.h); it retries nothing, interprets no
// sense beyond the success rule of RecorderBackend.h, and uses the caller's
// time-out.
//
// Exclusive use: the node is marked in RecorderLocks and held by a second
// descriptor opened O_EXCL (a mounted disc or another program's exclusive open
// gives EBUSY, hence Result::DeviceLocked (183)). For a generic node
// (/dev/sgN), whose O_EXCL open fails while any other descriptor is open, the
// command descriptor itself is reopened exclusively. Nothing is ever
// unmounted.
#pragma once

#include "platform/RecorderBackend.h"
#include "platform/SgioSystem.h"
#include "platform/SysfsRecorders.h"

#include <memory>
#include <string>

namespace Platform {

class SgioLink : public RecorderLink {
public:
    // Default time-out for a command that names none.
    static constexpr uint32_t kDefaultTimeoutMs = 60000;

    // fd: the open command descriptor (owned); writable: opened read-write.
    SgioLink(std::shared_ptr<SgioSystem> system, SysfsRecorder entry, int fd, bool writable);
    ~SgioLink() override;

    bool IsWritable() const override { return writable_; }
    ScsiOutcome Execute(const ScsiCommand& command) override;
    RecorderAddress GetAddress() const override { return entry_.address; }
    BusType GetBusType() const override { return entry_.bus; }
    BusTransfer GetBusTransfer() const override { return entry_.transfer; }
    int TakeExclusiveUse() override;
    void ReleaseExclusiveUse() override;

    // Turns a completed SG_IO request into an outcome (exposed for tests).
    static ScsiOutcome MapResult(const sg_io_hdr_t& request, const uint8_t* rawSense, uint32_t transferLength);

private:
    bool IsGenericNode() const { return entry_.kernelName.rfind("sg", 0) == 0; }
    int OpenCommandDescriptor(int extraFlags, bool* writable);

    std::shared_ptr<SgioSystem> system_;
    SysfsRecorder entry_;
    int fd_;
    bool writable_;
    int exclusiveFd_ = -1;
    bool exclusive_ = false;
};

}  // namespace Platform
