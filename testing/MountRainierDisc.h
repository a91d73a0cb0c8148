// MountRainierDisc: a CD-RW or DVD+RW formatted for Mount Rainier (MRW,
// MMC-6 4.7.3.5) as a drive that does not know the format sees it: the user
// data interleaved with spare areas (after every 4352 user sectors come 256
// spare sectors, user sector 0 at physical sector 1280), one track over the
// formatted area, and at its end the Secondary Information Packet ("SIP", 32
// sectors before the end) and the Secondary Defect Table ("SDT", 288 before).
// A drive model with mountRainier set translates by itself instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "testing/EmulatedMedium.h"

namespace Testing {

class MountRainierDisc {
public:
    // The physical sector of a user sector.
    static int32_t PhysicalOf(int32_t logical);

    // A closed disc of the kind holding the user sectors (2048 bytes each; a
    // short last one is padded with zeros). withTables false leaves the
    // tables out (a plain disc whose layout only looks alike).
    static std::unique_ptr<EmulatedMedium> Make(const std::vector<uint8_t>& user, MediumKind kind = MediumKind::CdRw,
                                                bool withTables = true);
};

}  // namespace Testing
