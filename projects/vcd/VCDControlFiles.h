// The contents of the Video CD and Super Video CD control files (White Book;
// Super Video CD specification): INFO, ENTRIES, LOT, PSD and, for a Super
// Video CD, TRACKS.SVD and SEARCH.DAT. Multi-byte numbers are big-endian; BCD
// holds two decimal digits a byte; MSF(l) is the absolute time of logical
// sector l (l + 150 frames).
//
// The play items in list order are the segment play items, then the MPEG
// tracks; the i-th has list number (LID) i + 1 and one selection list in the
// PSD. Inside the PSD a segment item k is play item 1000 + k and track j is
// play item 2 + j (its CD track number); the host's key and time-out targets
// name them 1000 + k and j.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "devices/cd/MSF.h"

namespace Projects {

class VCDAttributes;

struct VCDTrackInfo {
    std::uint32_t start = 0;  // first sector of the track's file (its front margin)
    bool pal = false;
    std::uint8_t playMinutes = 0;
    std::uint8_t playSeconds = 0;
    std::uint8_t playFrames = 0;
    std::vector<MSF> entryPoints;  // packs from the file's first data sector
};

struct VCDPlayItem {
    std::int32_t number = 0;                    // the host's item number: j or 1000 + k
    const VCDAttributes* attributes = nullptr;  // null: no playback control
};

struct VCDDiscInfo {
    bool videoCD = true;  // else Super Video CD
    std::vector<VCDTrackInfo> tracks;
    std::uint32_t segmentCount = 0;      // segment play items
    std::uint32_t segmentUnits = 0;      // their 150-sector units
    std::uint32_t firstSegment = 0;      // first sector of the segment area (0: none)
    std::vector<VCDPlayItem> playItems;  // list order: segments, then tracks
};

class VCDControlFiles {
public:
    static constexpr std::uint32_t kInfoSize = 2048;
    static constexpr std::uint32_t kEntriesSize = 2048;
    static constexpr std::uint32_t kLotSize = 65536;
    static constexpr std::uint32_t kEndDescriptorSize = 8;

    // Lays the PSD out: each list's offset. KException
    // Result::GeneralError (4) when a list would start beyond what the LOT's
    // 16-bit offsets in units of 8 bytes reach.
    explicit VCDControlFiles(const VCDDiscInfo& disc);

    // Bytes of a selection list with selections for nos keys (20 + 2 nos,
    // rounded up to a multiple of 8).
    static std::uint32_t DescriptorSize(const VCDAttributes* attributes);
    // The PSD's size: its selection lists and the end descriptor.
    std::uint32_t PsdSize() const { return psdSize_; }

    std::vector<std::uint8_t> Info() const;
    std::vector<std::uint8_t> Entries() const;
    std::vector<std::uint8_t> Lot() const;
    std::vector<std::uint8_t> Psd() const;
    std::vector<std::uint8_t> TracksSvd() const;
    std::vector<std::uint8_t> SearchDat() const;
    // TRACKS.SVD fills one sector: 11 + 4 T bytes of content, then zeros
    // (the Super Video CD file is 2048 bytes; vcd-info checks the size).
    static std::uint32_t TracksSvdSize(std::size_t) { return 2048; }
    static std::uint32_t SearchDatSize(std::size_t points) { return 13 + 3 * static_cast<std::uint32_t>(points); }

private:
    // Offset / 8 of the list of a host item number; 0xFFFF for none.
    std::uint16_t ListOffsetOf(std::int32_t target) const;

    const VCDDiscInfo& disc_;
    std::vector<std::uint32_t> offsets_;  // per play item, in bytes
    std::map<std::uint16_t, std::uint16_t> listByItem_;
    std::uint32_t psdSize_ = 0;
};

}  // namespace Projects
