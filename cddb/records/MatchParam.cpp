/*
 * Builds the lookup data of a disc from its track addresses, shifting each by kMSFOffset.
 */
#include "cddb/records/MatchParam.h"

#include "devices/cd/MSF.h"

std::unique_ptr<CDTOCMatchParam> MakeCDTOCMatchParam(const std::vector<std::uint32_t>& startAddresses)
{
    if (startAddresses.size() < 2)
        return nullptr;
    auto param = std::make_unique<CDTOCMatchParam>();
    // Stops before the last address, which is the lead-out and not a track.
    for (std::size_t i = 0; i + 1 < startAddresses.size(); ++i)
        param->frameOffsets.push_back(static_cast<std::int32_t>(startAddresses[i]) + kMSFOffset);
    param->leadOutOffset = static_cast<std::int32_t>(startAddresses.back()) + kMSFOffset;
    MSF leadOut;
    MakeMSF(leadOut, param->leadOutOffset, 0);
    // Leftover frames are dropped: 42 minutes, 0 seconds and 74 frames give 2520.
    param->discLength = leadOut.minute * 60 + leadOut.second;
    return param;
}
