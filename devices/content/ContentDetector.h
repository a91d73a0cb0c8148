// Track content detection: what a data track of a disc holds before the
// library appends a session to it, lists its files or reports track
// information: ISO 9660 (with Joliet, El Torito and Rock Ridge as extras),
// UDF, both, or nothing because the medium counts as empty; and the flags
// of the library's own sector-0 tag ("QLNSDK", then 'e' at byte 6 for
// encrypted and 'c' at byte 7 for compressed file data).
//
// A detection reads at most a few dozen sectors, through a cache of 32
// sectors so that a sector several tests ask for is read once. Read failures
// make a test answer "not found"; only the sense the multi-recorder device
// sets when its recorders hold different discs (key 0, ASC FFh, ASCQ 01h)
// ends the detection with its result code.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "devices/content/TrackContent.h"
#include "devices/media/MediaRecords.h"

namespace DrvLib {

class MMDevice;

class ContentDetector {
public:
    static constexpr int kCacheSectors = 32;

    explicit ContentDetector(MMDevice* device);

    // 0 with out filled, or a result code. Track 0 means the last track; a
    // track past the last one is an empty medium, read without a command.
    int Detect(int track, TrackContent& out);

    // The sector through the cache; false when it cannot be read (out is
    // zero then). Throws KException for the multi-recorder sense.
    bool CachedRead(std::uint32_t sector, std::uint8_t* out);
    // Sectors 0-31 of the disc are blank: all zero, "EMPTY MEDIA" as system
    // identifier, or a sector that starts with the blank-sector pattern.
    bool IsEmptyMedium();
    // A volume descriptor of the type among sectors start + 16 to start + 35
    // (set terminators do not end the search).
    bool FindVolumeDescriptor(std::uint32_t start, std::uint8_t type);
    // BEA, NSR and TEA (ECMA-167 2/9.1) in three sectors in a row from start
    // + 16, within the first 28 sectors past start + 16.
    bool HasUDF(std::uint32_t start);
    // The root directory of the first primary descriptor announces Rock
    // Ridge with an ER entry.
    bool HasRockRidge(std::uint32_t start);
    // The flags of the sector-0 tag. Throws KException
    // Result::GeneralError (4) for null pointers.
    void ReadSectorZeroTag(bool* compressed, bool* encrypted);

private:
    MMDevice* device_;
    std::array<std::uint8_t, kCacheSectors * 2048> cache_{};
    int cached_ = 0;
    std::map<std::uint32_t, int> slots_;
};

// The flags of the tag when the 2048-byte sector holds one (false, both
// flags false, when it does not).
bool ParseSectorZeroTag(const std::uint8_t* sector, bool* compressed, bool* encrypted);

// Runs a ContentDetector. Throws KException Result::InvalidSessionNumber (28)
// on a disc without tracks.
int DetectTrackContent(MMDevice* device, int track, TrackContent& out);

// The content step of the track-information query: fills the file-system
// flags of a data track from its content; a failing detection leaves them
// as they were. Installed into the media queries with
// InstallTrackContentDetection (done once when this file is linked).
void DetectTrackFileSystems(MMDevice& device, TrackInfo& track);
void InstallTrackContentDetection();

}  // namespace DrvLib
