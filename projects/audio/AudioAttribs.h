// AudioAttribs: the audio properties of one track node of an audio or
// mixed-mode project, or of the folder that holds the tracks (the disc):
// the pause in front of the track, its CD-Text, its ISRC (the disc's
// UPC/EAN) and its index points. Kept under the key "AudioAttribs".
#pragma once

#include <cstdint>
#include <vector>

#include "devices/cd/CDTextTrackInfo.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"

namespace Projects {

class AudioAttribs : public FileSys::IAttribute {
public:
    AudioAttribs* Clone() const override { return new AudioAttribs(*this); }

    // The pause in sectors.
    std::uint32_t PauseSectors() const;

    std::int32_t pause = 0;      // before the track (tracks 2 and later)
    bool pauseInFrames = false;  // false: pause is in seconds (x 75)
    CDTextTrackInfo cdText;
    KString code;                       // ISRC of a track, UPC/EAN of the disc
    std::vector<std::int32_t> indexes;  // sectors of index 2, 3 ... from index 1
    std::uint64_t decodedBytes = 0;     // PCM bytes the file decoded to when it was added
};

// The node's attributes, created (and attached) when it has none.
AudioAttribs& GetAudioAttribs(FileSys::FSObject& node);

// 0 for no index list (null or empty); Result::TooManyAudioIndexes (174) for a
// count below 0 or above 98; Result::InvalidAudioIndex (173) when a value is
// not above 0, not below limit or not above the one before it.
int CheckAudioIndexes(const std::int32_t* values, std::int32_t count, std::uint32_t limit);
// Result::InvalidUpcEan (169) for a disc code that is no UPC/EAN,
// Result::InvalidIsrc (170) for a track code that is no ISRC; 0 for a valid or
// empty code.
int CheckAudioCode(const KString& code, bool isDisc);

}  // namespace Projects
