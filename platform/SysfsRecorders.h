// SysfsRecorders: finds the optical drives of this computer in sysfs.
//
// Drives bound to the sr driver are /sys/class/block/srN (node /dev/srN);
// a drive that only the generic driver reaches (sysfs class scsi_generic,
// peripheral device type 5 or 4, no sr block device) is listed as /dev/sgN
// after them. Each entry gets its SCSI address from the name of its SCSI
// device (H:C:T:L), its bus from the device path (usb, ataN, fw), and for an
// ATA bus the transfer kind from the libata device's xfer_mode.
//
// Both roots are injectable so that tests run on fixture trees.
#pragma once

#include "platform/RecorderBackend.h"

#include <string>
#include <vector>

namespace Platform {

struct SysfsRecorder {
    std::string kernelName;  // "sr0", "sg3"
    std::string node;        // devRoot + "/" + kernelName
    std::string name;        // vendor and model as sysfs gives them, trimmed
    RecorderAddress address;
    bool hasAddress = false;
    BusType bus = BusType::Unknown;
    BusTransfer transfer = BusTransfer::Unknown;
};

class SysfsRecorders {
public:
    explicit SysfsRecorders(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

    // Every drive, sr drives in the order of their numbers, then sg-only drives.
    std::vector<SysfsRecorder> Scan() const;

    // The entry of one kernel name ("sr0" or "sg3"); false when sysfs does not
    // list it as an optical drive.
    bool Describe(const std::string& kernelName, SysfsRecorder* entry) const;

    // The kernel name of node when node is devRoot + "/srN" or "/sgN", else "".
    std::string KernelNameOf(const std::string& node) const;

    const std::string& GetDevRoot() const { return devRoot_; }

private:
    bool DescribeBlock(const std::string& kernelName, SysfsRecorder* entry) const;
    bool DescribeGeneric(const std::string& kernelName, SysfsRecorder* entry) const;
    void FillFromDevice(const std::string& deviceDir, SysfsRecorder* entry) const;

    std::string sysfsRoot_;
    std::string devRoot_;
};

}  // namespace Platform
