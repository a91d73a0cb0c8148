// DiscReplies: the records the media queries read from a recorder (READ
// DISC INFORMATION, READ TRACK INFORMATION, READ TOC/PMA/ATIP format 0),
// read into the records of formats/mmc/. The TOC arrives as the drive sent
// it, its descriptor count bounded by the declared length, the buffer and
// the bytes that really came back.
#pragma once

#include "devices/recorder/MMDevice.h"
#include "formats/mmc/TocReply.h"

#include <cstdint>
#include <vector>

namespace DrvLib {

// READ DISC INFORMATION into a cleared record.
bool ReadDiscInfo(MMDevice& device, DiscInformation* info);

// READ TRACK INFORMATION of a track number (address type 1) into a cleared record.
bool ReadTrackInfo(MMDevice& device, uint32_t track, TrackInformation* info);

// The track new data goes into: the one after the last recorded track
// (GetLastTrackNumber + 1). In an incomplete last session the disc
// information already counts the invisible track as the last one (MMC-6
// 6.22.3.7), so that track is read when the one after it does not exist.
bool ReadNextWritableTrack(MMDevice& device, TrackInformation* info);

// Bytes asked for with READ TOC format 0: header and 100 descriptors (99
// tracks and the lead-out).
constexpr uint32_t kTocBufferSize = TocReply::kHeaderSize + 100 * TocReply::kDescriptorSize;

// READ TOC format 0 (LBA addresses); first and last track from the header.
bool ReadToc(MMDevice& device, std::vector<TocDescriptor>* descriptors, uint8_t* firstTrack = nullptr,
             uint8_t* lastTrack = nullptr);

}  // namespace DrvLib
