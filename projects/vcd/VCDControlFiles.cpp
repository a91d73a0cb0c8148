/*
 * Builds the control files of a Video CD or Super Video CD as byte vectors from one VCDDiscInfo.
 * The constructor must run first over all play items: it fixes where each playback control list
 * lies in the PSD, and Info, Lot and Psd rely on those offsets and that total size. After that the
 * content methods change nothing and can be called in any order. Numbers of more than one byte are
 * stored big-endian, and disc times as three BCD bytes.
 */
#include "projects/vcd/VCDControlFiles.h"

#include <algorithm>
#include <cstring>

#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/vcd/VCDAttributes.h"

namespace Projects {

namespace {

// Stored where a link leads nowhere, so no real list may have this offset.
constexpr std::uint16_t kNoList = 0xFFFF;
constexpr std::uint8_t kSelectionList = 0x18;
constexpr std::uint8_t kEndList = 0x1F;
constexpr std::int32_t kFirstSegmentItem = 1000;
// List offsets are stored in units of 8 bytes, which lets 16 bits reach beyond 64 KB and requires
// each list to start on a multiple of 8.
constexpr std::uint32_t kOffsetMultiplier = 8;
constexpr std::uint8_t kSegmentContent = 0x18;
constexpr std::uint8_t kPalTrackContent = 0x1D;
constexpr std::uint8_t kNtscTrackContent = 0x0D;
// Made up of the 150 sectors between sector number and absolute time and the 30 of the front
// margin. SearchDat therefore passes offset 0 to PutBcdTime.
constexpr std::uint32_t kSearchStart = 180;  // a track file's first data sector, as an absolute time

// Writes no terminating zero and does not grow the vector, which must already be large enough.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, const char* text)
{
    std::memcpy(out.data() + at, text, std::strlen(text));
}

// Writes exactly three bytes. 5000 frames with offset 0 are 1 minute, 6 seconds and 50 frames,
// stored as 01h 06h 50h.
void PutBcdTime(std::uint8_t* at, std::int32_t frames, std::int32_t offset)
{
    MSF time;
    MakeMSF(time, frames, offset);
    time.ToBCD();
    at[0] = time.minute;
    at[1] = time.second;
    at[2] = time.frame;
}

// The lowest and highest key with a selection; nos 0 and bsn 1 for none.
void SelectionRange(const VCDAttributes* attributes, std::int32_t& low, std::int32_t& count)
{
    low = 1;
    count = 0;
    if (attributes == nullptr || attributes->selections.empty())
        return;
    // The selections are ordered by key, so the first and last entries bound the range. Keys 2 and
    // 5 give low 2 and count 4: unused keys in between are counted and need a slot.
    low = attributes->selections.begin()->first;
    count = attributes->selections.rbegin()->first - low + 1;
}

}  // namespace

std::uint32_t VCDControlFiles::DescriptorSize(const VCDAttributes* attributes)
{
    std::int32_t low = 0;
    std::int32_t count = 0;
    SelectionRange(attributes, low, count);
    // 20 fixed bytes plus 2 per selection, rounded up to a multiple of 8: 24 bytes without
    // selections, 32 with four.
    return (20 + 2 * static_cast<std::uint32_t>(count) + 7) / 8 * 8;
}

VCDControlFiles::VCDControlFiles(const VCDDiscInfo& disc) : disc_(disc)
{
    std::uint32_t offset = 0;
    for (const VCDPlayItem& item : disc_.playItems) {
        // Checked before the offset is stored, because from FFFFh units on it would be taken for
        // "no list" or no longer fit 16 bits.
        if (offset / kOffsetMultiplier >= kNoList)
            throw KException(Result::GeneralError, KString("The playback control lists are too large"));
        offsets_.push_back(offset);
        // Links name play items by number, so this map turns them into list offsets. Three items
        // without selections start at bytes 0, 24 and 48, stored as 0, 3 and 6.
        listByItem_[static_cast<std::uint16_t>(item.number)] = static_cast<std::uint16_t>(offset / kOffsetMultiplier);
        offset += DescriptorSize(item.attributes);
    }
    psdSize_ = offset + kEndDescriptorSize;
}

std::uint16_t VCDControlFiles::ListOffsetOf(std::int32_t target) const
{
    // Tested on the full value, before the target is cut to 16 bits for the lookup. A target that
    // names no play item also ends up as "no list".
    if (target == VCDAttributes::kNoTarget)
        return kNoList;
    const auto found = listByItem_.find(static_cast<std::uint16_t>(target & 0xFFFF));
    return found != listByItem_.end() ? found->second : kNoList;
}

std::vector<std::uint8_t> VCDControlFiles::Info() const
{
    std::vector<std::uint8_t> out(kInfoSize, 0);
    PutText(out, 0, disc_.videoCD ? "VIDEO_CD" : "SUPERVCD");
    out[8] = disc_.videoCD ? 2 : 1;
    std::memset(out.data() + 10, ' ', 16);  // album identification
    StoreBE16(out.data() + 26, 1);          // volumes in the album
    StoreBE16(out.data() + 28, 1);          // this volume's number
    // One bit per MPEG track, first track in the lowest bit of byte 30: set
    // for a PAL track.
    for (std::size_t j = 0; j < disc_.tracks.size() && j < 13 * 8; ++j) {
        if (disc_.tracks[j].pal)
            out[30 + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
    }
    StoreBE32(out.data() + 44, psdSize_);
    if (disc_.segmentCount > 0) {
        PutBcdTime(out.data() + 48, static_cast<std::int32_t>(disc_.firstSegment), kMSFOffset);
    } else {
        out[48] = 0x02;
        out[49] = 0x00;
        out[50] = 0x00;
    }
    out[51] = kOffsetMultiplier;
    // The highest list number: one list per play item.
    StoreBE16(out.data() + 52, static_cast<std::uint16_t>(disc_.playItems.size()));
    StoreBE16(out.data() + 54, static_cast<std::uint16_t>(disc_.segmentUnits));
    // One content byte per segment unit, not per play item; the second condition stops at the end
    // of the file when there are more units than room.
    for (std::uint32_t u = 0; u < disc_.segmentUnits && 56 + u < kInfoSize; ++u)
        out[56 + u] = kSegmentContent;
    return out;
}

std::vector<std::uint8_t> VCDControlFiles::Entries() const
{
    std::vector<std::uint8_t> out(kEntriesSize, 0);
    PutText(out, 0, "ENTRYVCD");
    out[8] = disc_.videoCD ? 2 : 1;
    StoreBE16(out.data() + 10, static_cast<std::uint16_t>(disc_.tracks.size()));
    for (std::size_t j = 0; j < disc_.tracks.size(); ++j) {
        std::uint8_t* entry = out.data() + 12 + 4 * j;
        // Track 1 holds the file system, so MPEG track index 0 is disc track 2. The builder
        // refuses 99 or more MPEG tracks, which keeps the highest number at 99, the largest that
        // fits BCD.
        entry[0] = ToBCD(static_cast<std::uint8_t>(j + 2));
        PutBcdTime(entry + 1, static_cast<std::int32_t>(disc_.tracks[j].start), kMSFOffset);
    }
    return out;
}

std::vector<std::uint8_t> VCDControlFiles::Lot() const
{
    // The FFh fill marks unused list numbers as "no list". List n has its offset at byte 2n, so
    // with lists of 24 bytes the third one puts 6 at byte 6.
    std::vector<std::uint8_t> out(kLotSize, 0xFF);
    StoreBE16(out.data(), 0);
    for (std::size_t i = 0; i < offsets_.size() && 2 + 2 * i < kLotSize; ++i)
        StoreBE16(out.data() + 2 + 2 * i, static_cast<std::uint16_t>(offsets_[i] / kOffsetMultiplier));
    return out;
}

std::vector<std::uint8_t> VCDControlFiles::Psd() const
{
    // The fill also leaves FFh in the padding between a descriptor's last selection and the next
    // multiple of 8.
    std::vector<std::uint8_t> out(psdSize_, 0xFF);
    for (std::size_t i = 0; i < disc_.playItems.size(); ++i) {
        const VCDPlayItem& item = disc_.playItems[i];
        const VCDAttributes* a = item.attributes;
        std::int32_t low = 0;
        std::int32_t count = 0;
        SelectionRange(a, low, count);
        std::uint8_t* d = out.data() + offsets_[i];
        d[0] = kSelectionList;
        d[1] = 0;
        d[2] = static_cast<std::uint8_t>(count);
        d[3] = static_cast<std::uint8_t>(low);
        // List numbers count from 1 in play-item order, matching the positions written by Lot.
        StoreBE16(d + 4, static_cast<std::uint16_t>(i + 1));
        StoreBE16(d + 6, ListOffsetOf(a != nullptr ? a->previousTarget : VCDAttributes::kNoTarget));
        StoreBE16(d + 8, ListOffsetOf(a != nullptr ? a->nextTarget : VCDAttributes::kNoTarget));
        StoreBE16(d + 10, ListOffsetOf(a != nullptr ? a->returnTarget : VCDAttributes::kNoTarget));
        StoreBE16(d + 12, ListOffsetOf(a != nullptr ? a->defaultTarget : VCDAttributes::kNoTarget));
        StoreBE16(d + 14, ListOffsetOf(a != nullptr ? a->timeOutTarget : VCDAttributes::kNoTarget));
        d[16] = a != nullptr ? a->waitTime : VCDAttributes::kWaitForever;
        d[17] = 1;  // loop count
        // Numbers below 1000 are MPEG tracks counted from 0 and become disc track numbers, 0
        // giving track 2; segment items keep their number.
        const std::int32_t playItem = item.number >= kFirstSegmentItem ? item.number : item.number + 2;
        StoreBE16(d + 18, static_cast<std::uint16_t>(playItem));
        // With keys 2 and 5 this writes four slots, the middle two as "no list". Without
        // attributes count is 0, so a is not dereferenced here.
        for (std::int32_t s = 0; s < count; ++s) {
            const auto found = a->selections.find(low + s);
            StoreBE16(d + 20 + 2 * s,
                      found != a->selections.end() ? ListOffsetOf(found->second) : static_cast<std::uint16_t>(kNoList));
        }
    }
    // The end list fills the space the constructor reserved behind the last descriptor; its
    // remaining bytes must be zero rather than the FFh fill.
    std::uint8_t* end = out.data() + psdSize_ - kEndDescriptorSize;
    std::memset(end, 0, kEndDescriptorSize);
    end[0] = kEndList;
    return out;
}

std::vector<std::uint8_t> VCDControlFiles::TracksSvd() const
{
    const std::size_t tracks = disc_.tracks.size();
    std::vector<std::uint8_t> out(TracksSvdSize(tracks), 0);
    PutText(out, 0, "TRACKSVD");
    out[8] = 1;
    out[10] = static_cast<std::uint8_t>(tracks);
    for (std::size_t j = 0; j < tracks; ++j) {
        const VCDTrackInfo& track = disc_.tracks[j];
        out[11 + 3 * j] = ToBCD(track.playMinutes);
        out[12 + 3 * j] = ToBCD(track.playSeconds);
        out[13 + 3 * j] = ToBCD(track.playFrames);
        // The content bytes follow the times of all tracks: with two tracks the times take bytes
        // 11 to 16 and the contents 17 and 18.
        out[11 + 3 * tracks + j] = track.pal ? kPalTrackContent : kNtscTrackContent;
    }
    return out;
}

std::vector<std::uint8_t> VCDControlFiles::SearchDat() const
{
    // Counted in a first pass, because both the file size and the count field depend on the total
    // over all tracks.
    std::size_t points = 0;
    for (const VCDTrackInfo& track : disc_.tracks)
        points += track.entryPoints.size();
    std::vector<std::uint8_t> out(SearchDatSize(points), 0);
    PutText(out, 0, "SEARCHSV");
    out[8] = 1;
    StoreBE16(out.data() + 10, static_cast<std::uint16_t>(points));
    out[12] = 1;  // time interval: half a second
    std::uint8_t* at = out.data() + 13;
    for (const VCDTrackInfo& track : disc_.tracks) {
        for (const MSF& point : track.entryPoints) {
            // Entry points are binary times relative to the track's first data sector. A point at
            // 00:01:05 is 80 frames; with a track start of 600 the sum is 860, stored as 00:11:35.
            const std::int32_t pack = point.minute * kFramesPerMinute + point.second * kFramesPerSecond + point.frame;
            PutBcdTime(at, static_cast<std::int32_t>(track.start + kSearchStart) + pack, 0);
            at += 3;
        }
    }
    return out;
}

}  // namespace Projects
