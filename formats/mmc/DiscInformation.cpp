/*
 * Converts and edits the disc information record in place. A drive's reply must pass through
 * FromWire once before the length and address accessors are used, because these read host byte
 * order. The recorded counts are worked out from the status byte and the raw fields on each call.
 */
#include "formats/mmc/DiscInformation.h"

#include "foundation/ByteOrder.h"

#include <cstring>

namespace DrvLib {

uint16_t DiscInformation::Length() const { return LoadHost16(raw + kLength); }

uint32_t DiscInformation::LeadInStart() const { return LoadHost32(raw + kLeadInStart); }

uint32_t DiscInformation::LastPossibleLeadOut() const { return LoadHost32(raw + kLastPossibleLeadOut); }

uint16_t DiscInformation::RecordedSessions() const
{
    if (DiscStatus() == kDiscEmpty)
        return 0;
    // A field of 3 with an empty last session gives 2; a field of 0 stays 0 instead of wrapping to
    // 65535.
    const uint16_t n = SessionsField();
    return LastSessionState() == kSessionEmpty && n != 0 ? static_cast<uint16_t>(n - 1) : n;
}

uint16_t DiscInformation::RecordedLastTrack() const
{
    if (DiscStatus() == kDiscEmpty)
        return 0;
    const uint16_t n = LastTrackField();
    return LastSessionState() == kSessionEmpty && n != 0 ? static_cast<uint16_t>(n - 1) : n;
}

void DiscInformation::SetLength(uint16_t length) { StoreHost16(raw + kLength, length); }

void DiscInformation::SetStatus(bool erasable, uint8_t lastSessionState, uint8_t discStatus)
{
    // Erasable, a complete last session and a complete disc give 0x10 | 0x0C | 0x02 = 0x1E below
    // the kept top bits.
    raw[kStatus] = static_cast<uint8_t>((raw[kStatus] & 0xE0) | (erasable ? 0x10 : 0) | (lastSessionState & 0x03) << 2 |
                                        (discStatus & 0x03));
}

void DiscInformation::ClearDiscIdentification() { std::memset(raw + kDiscIdentification, 0, 4); }

void DiscInformation::SetLeadInStart(uint32_t address) { StoreHost32(raw + kLeadInStart, address); }

void DiscInformation::SetLastPossibleLeadOut(uint32_t address) { StoreHost32(raw + kLastPossibleLeadOut, address); }

void DiscInformation::FromWire(uint8_t* reply)
{
    // The disc identification (12-15) is read by nobody and stays as sent.
    StoreHost16(reply + kLength, LoadBE16(reply + kLength));
    StoreHost32(reply + kLeadInStart, LoadBE32(reply + kLeadInStart));
    StoreHost32(reply + kLastPossibleLeadOut, LoadBE32(reply + kLastPossibleLeadOut));
}

}  // namespace DrvLib
