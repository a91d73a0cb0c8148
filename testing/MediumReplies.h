// MediumReplies: the answers that describe the medium (MMC-6 6): READ DISC
// INFORMATION, READ TRACK INFORMATION, READ TOC/PMA/ATIP, READ CAPACITY,
// READ FORMAT CAPACITIES, READ DISC STRUCTURE, READ SUB-CHANNEL and
// GET PERFORMANCE. Each builds its full reply; the caller cuts it to the
// allocation length.
#pragma once

#include "testing/ScsiReply.h"
#include "testing/SpeedTable.h"

#include <cstdint>

namespace Testing {

class EmulatedMedium;

class MediumReplies {
public:
    static MmcResult DiscInformation(const EmulatedMedium& medium, uint8_t dataType, ReplyBuffer& out);
    // addressType: 0 LBA, 1 track number (FFh the invisible track), 2 session number.
    static MmcResult TrackInformation(const EmulatedMedium& medium, uint8_t addressType, uint32_t value,
                                      ReplyBuffer& out);
    // format 0 TOC, 1 session information, 2 full TOC, 4 ATIP, 5 CD-Text.
    static MmcResult Toc(const EmulatedMedium& medium, uint8_t format, bool msf, uint8_t trackOrSession,
                         ReplyBuffer& out);
    static MmcResult Capacity(const EmulatedMedium& medium, ReplyBuffer& out);
    static MmcResult FormatCapacities(const EmulatedMedium& medium, ReplyBuffer& out);
    static MmcResult DiscStructure(const EmulatedMedium& medium, uint8_t mediaType, uint8_t format, ReplyBuffer& out);
    static MmcResult SubChannel(const EmulatedMedium& medium, bool subQ, uint8_t format, uint8_t track,
                                ReplyBuffer& out);
    // type 0 nominal performance, 3 write speed descriptors (at most maxDescriptors).
    static MmcResult Performance(const EmulatedMedium& medium, const SpeedTable& speeds, uint8_t dataType, uint8_t type,
                                 uint16_t maxDescriptors, ReplyBuffer& out);

    // A CD address as READ TOC gives it: LBA, or 00 M S F with msf.
    static uint32_t TocAddress(int32_t lba, bool msf);
};

}  // namespace Testing
