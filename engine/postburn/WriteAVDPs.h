// WriteAVDPs: after a new UDF session on an overwritable disc (DVD-RAM,
// DVD-RW restricted overwrite, DVD+RW, BD-RE), writes the session's anchor
// volume descriptor pointer (ECMA-167 3/10.2) to the places where readers
// look for it: sector 256 (when the session does not start at 0), the last
// sector N-1 of the first track and, where the disc keeps one there or on
// BD-RE, N-257. Each anchor goes out in a read-modify-write of the whole
// packet (16 sectors on DVD, 32 on BD-RE) that contains it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/postburn/IPostBurnTask.h"
#include "formats/udf/UDFLayout.h"

class FileSysImage;

namespace Projects {

class WriteAVDPs : public IPostBurnTask {
public:
    static constexpr std::uint32_t kAnchorSector = FileSys::UDFLib::kAnchorSector;
    static constexpr std::size_t kAnchorBytes = sizeof(FileSys::UDFLib::AnchorVolumeDescriptorPointer);

    // anchor: the session's AVDP as laid out (tag identifier 2), or null when
    // the image holds none; then Run writes nothing.
    WriteAVDPs(bool rewriteAt256, std::uint32_t lastAddress, const std::uint8_t* anchor);

    // Nothing on other media. False when a packet could not be read (it is
    // then not written) or a write failed.
    bool Run(DrvLib::MMDevice* device) override;

    bool HasAnchor() const { return hasAnchor_; }

private:
    bool WriteAnchor(DrvLib::MMDevice* device, std::uint32_t address, std::uint32_t packet);
    bool HoldsAnchorAt(DrvLib::MMDevice* device, std::uint32_t address);

    bool rewriteAt256_;
    std::uint32_t lastAddress_;
    bool hasAnchor_ = false;
    std::array<std::uint8_t, kAnchorBytes> anchor_{};
};

}  // namespace Projects

// The step for the session that image lays out: whether it starts past 0,
// its last address and the AVDP at session start + 256 when the head holds it.
Projects::WriteAVDPs* CreateWriteAVDPs(FileSysImage* image);
