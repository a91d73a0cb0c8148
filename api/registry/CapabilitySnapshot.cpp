#include "api/registry/CapabilitySnapshot.h"

#include <cstring>
#include <iterator>

namespace NewSDK {

namespace {

struct PageBit {
    std::uint64_t identifier;
    std::uint8_t byte;  // page byte (MMC-3 6.3.11, capabilities and mechanical status page)
    std::uint8_t bit;
};

constexpr std::uint64_t kExtended = 0x0000FFFF00000000ull;

constexpr PageBit kPageBits[] = {
        {0x0000000000000001ull, 2, 0},  // CD-R read
        {0x0000000000000002ull, 2, 1},  // CD-RW read
        {0x0000000000000004ull, 2, 3},  // DVD-ROM read
        {0x0000000000000008ull, 2, 4},  // DVD-R read
        {0x0000000000000010ull, 2, 4},  // DVD-RW read: the page has only the DVD-R bit
        {0x0000000000000020ull, 2, 5},  // DVD-RAM read
        {0x0000000000080000ull, 3, 0},  // CD-R write
        {0x0000000000100000ull, 3, 1},  // CD-RW write
        {0x0000000000200000ull, 3, 4},  // DVD-R write
        {0x0000000000400000ull, 3, 4},  // DVD-RW write: the page has only the DVD-R bit
        {0x0000000000800000ull, 3, 5},  // DVD-RAM write
        {0x0000001000000000ull, 3, 2},  // test write
        {0x0000002000000000ull, 4, 7},  // BUF
        {0x0000008000000000ull, 4, 6},  // multi-session
        {kExtended | 0x01, 4, 0},       // audio play
        {kExtended | 0x02, 4, 1},       // composite audio and video
        {kExtended | 0x03, 4, 2},       // digital port 1
        {kExtended | 0x04, 4, 3},       // digital port 2
        {kExtended | 0x05, 4, 4},       // Mode 2 Form 1
        {kExtended | 0x06, 4, 5},       // Mode 2 Form 2
        {kExtended | 0x07, 5, 0},       // CD-DA commands supported
        {kExtended | 0x08, 5, 1},       // CD-DA stream is accurate
        {kExtended | 0x09, 5, 2},       // R-W supported
        {kExtended | 0x0A, 5, 3},       // R-W de-interleaved and corrected
        {kExtended | 0x0B, 5, 4},       // C2 pointers supported
        {kExtended | 0x0C, 5, 5},       // ISRC
        {kExtended | 0x0D, 5, 6},       // UPC
        {kExtended | 0x0E, 5, 7},       // read bar code
        {kExtended | 0x0F, 6, 0},       // lock
        {kExtended | 0x10, 6, 1},       // lock state
        {kExtended | 0x11, 6, 2},       // prevent jumper
        {kExtended | 0x12, 6, 3},       // eject
        {kExtended | 0x13, 7, 0},       // separate volume levels
        {kExtended | 0x14, 7, 1},       // separate channel mute
        {kExtended | 0x15, 7, 2},       // supports disc present
        {kExtended | 0x16, 7, 3},       // software slot selection
        {kExtended | 0x17, 7, 4},       // side change capable
        {kExtended | 0x18, 7, 5},       // R-W in lead-in
        {kExtended | 0x19, 2, 2},       // Method 2
};
static_assert(std::size(kPageBits) == 39, "39 page-bit identifiers");

constexpr std::uint64_t kFirstWriteMode = kExtended | 0x1A;
constexpr std::uint64_t kLastWriteMode = kExtended | 0x26;

// Capability-set bits that answer their own identifier: bits 6-15, 17, 18 and
// 24-31 of the low word, bits 2, 3, 6 and 8-15 of the high word.
constexpr std::uint64_t kMaskIdentifiers = 0xFF4Cull << 32 | 0xFF06FFC0ull;

bool IsSingleBit(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

bool CapabilitySnapshot::Take(DrvLib::MMDevice& recorder)
{
    std::memset(pageRecord, 0, sizeof(pageRecord));
    static_assert(kPageRecordSize >= DrvLib::kCapabilitiesRecordSize, "the recorder fills 44 bytes");
    if (!recorder.GetCDDVDCapabilities(pageRecord))
        return false;
    if (!recorder.GetCapabilities(&capabilities, ~0ull))
        return false;
    writeModes.ClearAll();
    return recorder.GetWriteModes(&writeModes);
}

CapabilitySnapshot::Source CapabilitySnapshot::Query(std::uint64_t identifier, bool* answer) const
{
    *answer = false;
    for (const PageBit& entry : kPageBits) {
        if (entry.identifier == identifier) {
            *answer = (pageRecord[kPageOffset + entry.byte] >> entry.bit & 1) != 0;
            return Source::Page;
        }
    }
    if (IsSingleBit(identifier) && (identifier & kMaskIdentifiers) == identifier) {
        *answer = (capabilities & identifier) != 0;
        return Source::Mask;
    }
    if (QueryWriteMode(writeModes, identifier, answer))
        return Source::WriteModes;
    return Source::Unknown;
}

bool QueryWriteMode(const DrvLib::DeviceFeatureSet& modes, std::uint64_t identifier, bool* answer)
{
    if (identifier < kFirstWriteMode || identifier > kLastWriteMode)
        return false;
    *answer = modes.flags[identifier - kFirstWriteMode] != 0;
    return true;
}

}  // namespace NewSDK
