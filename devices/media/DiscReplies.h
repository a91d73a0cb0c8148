// DiscReplies: the records the media queries read from a recorder, with
// their fields at the positions of MMC-6 (READ DISC INFORMATION 6.22.3,
// READ TRACK INFORMATION 6.27.3, READ TOC/PMA/ATIP format 0 6.26.3.2).
// The recorder interface hands the first two on with their multi-byte fields
// in host order; the TOC arrives as the drive sent it and is read here, its
// descriptor count bounded by the declared length, the buffer and the bytes
// that really came back.
#pragma once

#include "devices/recorder/MMDevice.h"

#include <cstdint>
#include <vector>

namespace DrvLib {

struct DiscInformation {
    uint8_t raw[kDiscInformationSize] = {};

    uint8_t DiscStatus() const { return raw[2] & 0x03; }
    uint8_t LastSessionState() const { return (raw[2] >> 2) & 0x03; }
    // Bytes 4 and 9: number of sessions (the empty session of an open disc included).
    uint16_t SessionsField() const { return static_cast<uint16_t>(raw[4] | raw[9] << 8); }
    // Bytes 6 and 11: last track in the last session.
    uint16_t LastTrackField() const { return static_cast<uint16_t>(raw[6] | raw[11] << 8); }
    uint32_t LeadInStart() const;          // bytes 16-19, host order
    uint32_t LastPossibleLeadOut() const;  // bytes 20-23, host order

    // The session count and last track number without the empty last session
    // of an open disc: the fields minus 1 when the last session is empty.
    uint16_t RecordedSessions() const;
    uint16_t RecordedLastTrack() const;
};

// READ DISC INFORMATION into a cleared record.
bool ReadDiscInfo(MMDevice& device, DiscInformation* info);

struct TrackInformation {
    uint8_t raw[kTrackInformationSize] = {};

    uint16_t TrackNumber() const { return static_cast<uint16_t>(raw[2] | raw[32] << 8); }
    uint16_t SessionNumber() const { return static_cast<uint16_t>(raw[3] | raw[33] << 8); }
    uint8_t TrackMode() const { return raw[5] & 0x0F; }  // the CD control nibble
    bool IsData() const { return (raw[5] & 0x04) != 0; }
    bool NextWritableValid() const { return (raw[7] & 0x01) != 0; }  // NWA_V
    bool LastRecordedValid() const { return (raw[7] & 0x02) != 0; }  // LRA_V
    uint32_t Start() const { return Field(8); }
    uint32_t NextWritable() const { return Field(12); }
    uint32_t FreeBlocks() const { return Field(16); }
    uint32_t Size() const { return Field(24); }
    uint32_t LastRecorded() const { return Field(28); }

    uint32_t Field(size_t at) const;  // host-order 32-bit field
    void SetField(size_t at, uint32_t value);
};

// READ TRACK INFORMATION of a track number (address type 1) into a cleared record.
bool ReadTrackInfo(MMDevice& device, uint32_t track, TrackInformation* info);

// The track new data goes into: the one after the last recorded track
// (GetLastTrackNumber + 1). In an incomplete last session the disc
// information already counts the invisible track as the last one (MMC-6
// 6.22.3.7), so that track is read when the one after it does not exist.
bool ReadNextWritableTrack(MMDevice& device, TrackInformation* info);

struct TocDescriptor {
    uint8_t control = 0;   // CONTROL nibble (bit 2: data track)
    uint8_t track = 0;     // AAh: the lead-out
    uint32_t address = 0;  // LBA
};

// Bytes asked for with READ TOC format 0: header and 100 descriptors (99
// tracks and the lead-out).
constexpr uint32_t kTocBufferSize = 4 + 100 * 8;

// READ TOC format 0 (LBA addresses); first and last track from the header.
bool ReadToc(MMDevice& device, std::vector<TocDescriptor>* descriptors, uint8_t* firstTrack = nullptr,
             uint8_t* lastTrack = nullptr);

}  // namespace DrvLib
