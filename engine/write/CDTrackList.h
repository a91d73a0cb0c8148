// CDTrackList: a CD session described as tracks, for the disc-at-once write
// tasks. Each track gives its sector form, flags, pregap, index positions,
// ISRC, CD-Text and the burn items of its content; the list turns that into
// the MMC cue sheet of the session and into the items the cacher reads, in
// the order the recorder takes them: the lead-in's CD-Text (when there is
// any), then per track its pregap (zero sectors of the track's form) and its
// items.
//
// Host data per sector: audio 2352 bytes, Mode 1 2048 bytes (the recorder
// adds sync, header and EDC/ECC), CD-ROM XA 2336 bytes (sub-header and user
// data; the recorder adds sync, header and the form's EDC/ECC).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "devices/cd/CDTextTrackInfo.h"
#include "devices/cd/CueSheet.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/IBurnItem.h"
#include "foundation/KString.h"

namespace Projects {

enum class CDTrackForm : std::uint8_t {
    Audio,  // Red Book audio
    Mode1,  // CD-ROM Mode 1
    XA,     // CD-ROM XA Mode 2, Form 1 or 2 by each sector's sub-header
};

// Bytes the host sends per sector of a form.
std::uint32_t HostSectorSize(CDTrackForm form);

struct CDTrack {
    CDTrackForm form = CDTrackForm::Audio;
    bool copyPermitted = false;
    bool preEmphasis = false;  // audio only
    bool fourChannel = false;  // audio only
    bool serialCopy = false;   // SCMS
    // Sectors of index 0 in front of the track; at least 150 for track 1.
    std::uint32_t pregap = 150;
    // Starts of index 2, 3, ... in sectors from index 1, rising.
    std::vector<std::uint32_t> indexes;
    KString isrc;
    CDTextTrackInfo text;
    // The content of index 1 to the track's end: sectors of HostSectorSize.
    std::vector<std::unique_ptr<IBurnItem>> items;

    std::uint64_t Sectors() const;
    std::uint8_t Control() const;  // the Q channel's CTL nibble
};

struct CDTrackList {
    KString mcn;
    CDTextTrackInfo discText;
    // CD-Text asked for in double-byte characters (CDTextBuilder).
    bool doubleByteText = false;
    std::uint8_t firstTrack = 1;
    // Address of track 1's index 1: 0 on a blank disc, the session's first
    // sector on a later session.
    std::int32_t start = 0;
    std::vector<CDTrack> tracks;

    // Whether any CD-Text is given (disc or track).
    bool HasCDText() const;
    // Program area sectors: pregaps and tracks.
    std::uint64_t Sectors() const;
    // Host bytes of the program area (the write task's weight).
    std::uint64_t Bytes() const;
    // With CD-Text, the address where the lead-in's CD-Text ends (the first
    // pregap): TakeDiscAtOnceItems' first item delivers it in 96-byte
    // sectors from the lead-in's start to there.
    std::optional<std::int32_t> CDTextLeadInEnd() const;
};

// The cue sheet of the list: MCN, lead-in, per track its ISRC, index 0 (when
// it has a pregap) and indexes, and the lead-out. Throws KException
// Result::GeneralError (4) for a list without tracks or of more than 99, for
// track 1 with a pregap below 150 sectors, for indexes that do not rise within
// their track, and for an invalid MCN or ISRC; Result::GeneralError (4) also
// for CD-Text that cannot be encoded.
void BuildDiscAtOnceCueSheet(const CDTrackList& list, CueSheet& sheet);

// Moves the content into a new item list in disc order: the lead-in's CD-Text
// item (when the list has CD-Text), then per track a zero-sector item for its
// pregap and its items. The list's tracks keep no items.
std::unique_ptr<BurnItemList> TakeDiscAtOnceItems(CDTrackList& list);

}  // namespace Projects
