// ImageDiscRecords: the disc and track information a CD image recorder
// answers from the layout of its tracks, for the recorder that writes an
// image and the one that reads one.
#pragma once

#include "devices/media/MediaRecords.h"
#include "devices/media/WriteParameters.h"
#include "formats/mmc/DiscInformation.h"
#include "formats/mmc/TrackInformation.h"

#include <cstdint>

namespace DrvLib {

// Audio: 2352-byte sectors, or 2448 with the 96 sub-channel bytes behind.
bool IsAudioTrack(const TrackLayout& t);

// The Q control nibble of a track in the table of contents: 4 for data,
// with the track's flags.
uint8_t ControlOf(const TrackLayout& t);

// The sectors a blank disc holds where the recorder does not know them (a
// data image has no capacity of its own).
constexpr uint32_t kNoBlankCapacity = 0;

// An empty disc before the first track (lead-in at 95:00:00, the last
// possible start of its lead-out behind blankCapacity sectors, 70:00:00
// without one), afterwards a complete disc whose last session is complete.
DiscInformation DescribeDisc(const DiscLayout& layout, bool erasable, uint32_t blankCapacity = kNoBlankCapacity);

// The gap a recorder leaves behind a closed track before the next one (the
// track's run-out and the next one's pregap); a Video CD written track at
// once stores it empty between its tracks.
constexpr uint32_t kTrackAtOnceGap = kTrackAtOnceRunOut + kTrackAtOnceAudioPause;

// Track 1 up to the last track, 255 the invisible track after them (its next
// writable address kTrackAtOnceGap sectors behind the last track), and with address type
// 2 a session number (its first track); false for anything else. Before the
// first session, track 1 is an open data track of blankCapacity sectors (as
// large as can be without one). controlFromTrack: the track mode is the
// track's control nibble; else every track reads as data.
bool DescribeTrack(const DiscLayout& layout, uint32_t number, uint8_t addressType, bool controlFromTrack,
                   TrackInformation* info, uint32_t blankCapacity = kNoBlankCapacity);

}  // namespace DrvLib
