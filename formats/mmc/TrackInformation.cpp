/*
 * Moves numbers between the record and host integers; a wire reply must pass FromWire exactly once
 * before its 16-bit and 32-bit fields are read, since a second pass on a little-endian host swaps
 * them back.
 */
#include "formats/mmc/TrackInformation.h"

#include "foundation/ByteOrder.h"

namespace DrvLib {

uint16_t TrackInformation::Length() const { return LoadHost16(raw + kLength); }

void TrackInformation::SetLength(uint16_t length) { StoreHost16(raw + kLength, length); }

void TrackInformation::SetTrackNumber(uint16_t track)
{
    // The halves lie apart: track 300 (12Ch) puts 2Ch in byte 2 and 01h in byte 32.
    raw[kTrackLsb] = static_cast<uint8_t>(track);
    raw[kTrackMsb] = static_cast<uint8_t>(track >> 8);
}

void TrackInformation::SetSessionNumber(uint16_t session)
{
    raw[kSessionLsb] = static_cast<uint8_t>(session);
    raw[kSessionMsb] = static_cast<uint8_t>(session >> 8);
}

uint32_t TrackInformation::Field(size_t at) const { return LoadHost32(raw + at); }

void TrackInformation::SetField(size_t at, uint32_t value) { StoreHost32(raw + at, value); }

void TrackInformation::FromWire(uint8_t* reply)
{
    StoreHost16(reply + kLength, LoadBE16(reply + kLength));
    for (size_t at = kStart; at <= kLastRecorded; at += 4)
        StoreHost32(reply + at, LoadBE32(reply + at));
}

}  // namespace DrvLib
