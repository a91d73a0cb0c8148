// Records the media information queries fill: the medium-information record,
// session and track records, and the disc layout that disc copying and the
// image-file drive work from.
#pragma once

#include "devices/recorder/MediumType.h"
#include "foundation/KString.h"

#include <cstdint>
#include <vector>

namespace DrvLib {

// Disc kinds of ClassifyDisc.
namespace DiscKind {
constexpr int8_t kUnknown = -1;    // empty disc or a medium of no known class
constexpr int8_t kCDMode1 = 0;     // one session, data, last track Mode 1
constexpr int8_t kCDMode2 = 1;     // one session, data, last track Mode 2
constexpr int8_t kAudioCD = 2;     // one session, first track audio
constexpr int8_t kMixedMode = 3;   // one session, data first, audio last
constexpr int8_t kEnhancedCD = 4;  // two sessions, audio first, data last
constexpr int8_t kOtherCD = 5;
constexpr int8_t kDVD = 6;
constexpr int8_t kBluRay = 7;
constexpr int8_t kHDDVD = 8;
}  // namespace DiscKind

struct MediaInfo {
    MediumType mediumType;
    int16_t discKind = DiscKind::kUnknown;
    uint8_t discStatus = 0;  // 0 empty, 1 incomplete, 2 complete, 3 other
    uint32_t capacity = 0;   // sectors
    uint32_t nextWritableSector = 0;
    uint32_t freeSectors = 0;
    int32_t blockSize = 2048;
    int32_t firstSession = 0;
    int32_t lastSession = 0;
    uint8_t lastSessionState = 0;  // 0 empty, 1 incomplete, 3 complete
    int32_t firstTrack = 0;
    int32_t lastTrack = 0;
    KString mcn;               // 13 characters, or empty
    KString mediumIdentifier;  // manufacturer identification, or empty
    float ratedSpeed = -1.0f;  // highest speed the medium declares, -1 unknown
};

// The host's session-information record: packed, 17 bytes.
#pragma pack(push, 1)
struct SessionInfo {
    uint32_t size = 0;  // sectors, the sum of its tracks
    uint8_t isLastSession = 0;
    uint32_t startSector = 0;
    uint32_t firstTrack = 0;
    uint32_t lastTrack = 0;
};
#pragma pack(pop)
static_assert(sizeof(SessionInfo) == 17, "SessionInfo is the host's 17-byte record");

// Track modes.
constexpr uint8_t kTrackModeAudio = 0;
constexpr uint8_t kTrackModeData = 1;  // Mode 1, or any data track that is not on a CD
constexpr uint8_t kTrackModeMode2 = 2;

// File-system flags of a data track.
namespace TrackFileSystem {
constexpr uint8_t kISO9660 = 1;
constexpr uint8_t kJoliet = 2;
constexpr uint8_t kUDF = 4;
constexpr uint8_t kBootRecord = 8;
constexpr uint8_t kRockRidge = 16;
}  // namespace TrackFileSystem

// What GetTrackInfo should fill besides position and size.
namespace TrackInfoFlags {
constexpr int kMode = 2;
constexpr int kFileSystems = 4;
constexpr int kAll = 15;
}  // namespace TrackInfoFlags

struct TrackInfo {
    uint16_t trackNumber = 0;
    uint16_t sessionNumber = 0;
    uint32_t startSector = 0;
    uint32_t size = 0;
    uint8_t mode = 0;
    uint8_t fileSystems = 0;
    // CD: the Q channel's control nibble (READ TRACK INFORMATION's track
    // mode): 04h data, 02h digital copy permitted, 01h pre-emphasis (audio),
    // 08h four-channel audio.
    uint8_t control = 0;
};

struct TrackLayout {
    int32_t startSector = 0;
    int32_t size = 0;
    int32_t session = 0;
    // Fields of the image-file drive; the disc queries leave them 0 and empty.
    uint32_t gapBytes = 0;
    uint16_t sectorSize = 0;
    uint16_t trailingBytes = 0;
    uint16_t leadingBytes = 0;
    int64_t fileOffset = 0;
    uint8_t mode = 0;
    bool probe = false;
    bool scrambled = false;  // file sectors are stored scrambled (ECMA-130 Annex B)
    uint16_t file = 0;       // the data file holding the track (0 the image itself)
    // Sectors of the pregap that the file holds right in front of the
    // track's first sector (a cue sheet's INDEX 00 in the track's own FILE),
    // read at the addresses before startSector.
    int32_t heldPregap = 0;
    std::vector<int32_t> indexes;
    // Control bits an image gives the track besides its kind (a cue sheet's
    // FLAGS): 08h four-channel, 02h digital copy permitted, 01h pre-emphasis.
    uint8_t flags = 0;
    KString isrc;  // 12 characters, or empty
};

struct SessionLayout {
    uint16_t firstTrack = 0;
    uint16_t lastTrack = 0;
};

struct DiscLayout {
    std::vector<TrackLayout> tracks;
    std::vector<SessionLayout> sessions;
    int64_t imageSize = 0;   // image-file drive only
    uint8_t mediumType = 0;  // image-file drive only
    KString catalog;         // image-file drive only: 13 digits, or empty
};

}  // namespace DrvLib
