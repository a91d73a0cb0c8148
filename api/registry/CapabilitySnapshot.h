// CapabilitySnapshot: what one recorder could do when the host asked, kept
// under a handle so that the host can ask yes-or-no questions about it, each
// named by a 64-bit capability identifier.
//
// An identifier is answered from one of three sources: a bit of the MMC
// capabilities and mechanical status page (2Ah), a bit of the recorder's
// 64-bit capability set, or one of the thirteen write-mode flags. Only the
// single identifiers of the three tables are known; any other value (a
// combination of known bits included) is unknown.
#pragma once

#include <cstdint>

#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/MMDevice.h"
#include "formats/mmc/ModePages.h"

namespace NewSDK {

struct CapabilitySnapshot {
    // Size of the capabilities record: the mode parameter header and page
    // 2Ah as the recorder returned them, page byte n at record byte 8 + n.
    static constexpr int kPageRecordSize = 48;
    static constexpr int kPageOffset = DrvLib::CapabilitiesRecord::kPageOffset;

    enum class Source { Page, Mask, WriteModes, Unknown };

    std::uint8_t pageRecord[kPageRecordSize] = {};
    std::uint64_t capabilities = 0;
    DrvLib::DeviceFeatureSet writeModes;

    // Fills the snapshot with the recorder's three capability queries; false
    // when any of them fails.
    bool Take(DrvLib::MMDevice& recorder);

    // Answers identifier into *answer; the source that answered, or Unknown
    // (then *answer is false).
    Source Query(std::uint64_t identifier, bool* answer) const;
};

// A write-mode identifier (0000FFFF0000001Ah to 0000FFFF00000026h) answered
// from the flags: true with *answer set, false for any other identifier.
bool QueryWriteMode(const DrvLib::DeviceFeatureSet& modes, std::uint64_t identifier, bool* answer);

}  // namespace NewSDK
