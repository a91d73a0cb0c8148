#include "devices/media/MediumCapacity.h"

#include "devices/cd/MSF.h"
#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/VolumeEnd.h"
#include "formats/mmc/TocReply.h"

#include <algorithm>
#include <limits>

namespace DrvLib {

namespace {

// The answer of a drive whose format capacity is unknown.
constexpr uint32_t kUnknownFormatCapacity = 0xFFFD0001;
// READ CAPACITY answers above this are not taken as a last LBA.
constexpr uint32_t kLargestPlausibleLastLba = 0x7F000000;
// An ATIP lead-out below this many sectors is checked against READ CAPACITY.
constexpr uint32_t kSmallAtipCapacity = 20000;

bool FormatCapacity(MMDevice& device, uint32_t* capacity)
{
    uint32_t blocks = 0;
    if (!device.GetFormatCapacity(&blocks, nullptr, nullptr))
        return false;
    *capacity = blocks;
    return true;
}

bool TrackEnd(MMDevice& device, uint32_t track, uint32_t* end)
{
    TrackInformation info;
    if (track == 0 || !ReadTrackInfo(device, track, &info))
        return false;
    *end = info.Start() + info.FreeBlocks();
    return true;
}

// Step 1 of the capacity for a CD: the ATIP lead-out, or the format capacity
// and the track information. done: the value is the answer.
uint32_t CDCapacity(MMDevice& device, bool* done)
{
    *done = false;
    uint8_t reply[26] = {};
    CommandBuffer buffer(reply, sizeof(reply));
    const bool haveAtip = device.ReadTOC(4, &buffer, 0, true, 0);
    const AtipReply atip(ReplyView(reply, std::min<size_t>(buffer.transferred, sizeof(reply))));
    if (haveAtip && atip.HasLastLeadOutStart()) {
        uint32_t c = AtipLeadOutToSectors(atip.LastLeadOutStart(0), atip.LastLeadOutStart(1), atip.LastLeadOutStart(2));
        if (c >= kSmallAtipCapacity) {
            *done = true;
            return c;
        }
        uint32_t lastLba = 0;
        if (device.ReadCapacity(&lastLba, nullptr) && lastLba > c)
            c = lastLba;
        return c;
    }
    uint32_t c = 0;
    const uint16_t sessions = GetSessionCount(device);
    if (FormatCapacity(device, &c)) {
        if (c == kUnknownFormatCapacity) {
            c = 0;
            if (!TrackEnd(device, sessions + 1u, &c))
                TrackEnd(device, sessions, &c);
        }
    } else {
        if (TrackEnd(device, sessions, &c) || FormatCapacity(device, &c)) {
            *done = true;
            return c;
        }
        c = 0;
    }
    if (c == 0xFFFFFFFF) {
        // A recorder that does not know its capacity (an image recorder):
        // the next writable sector, and no limit while nothing is written.
        *done = true;
        const uint32_t next = GetNextWritableSector(device);
        return next != 0 ? next : c;
    }
    return c;
}

// The room of a BD-R recorded with pseudo-overwrite. Its sessions reserve
// tracks and leave them open: those of the file system's fixed structures
// and of its closing anchor are written to their ends, the data's track has
// room behind its next writable address, and the next session appends from
// the first track with room on. So the medium's next writable sector is that
// track's, and its free sectors are those of all its tracks together (not
// the last track's alone, which holds the anchor). False for any other
// medium, and for a blank one, whose one track tells.
struct OpenTracksRoom {
    bool any = false;           // a track has room
    uint32_t nextWritable = 0;  // of the first one
    uint32_t free = 0;          // of them all
};

bool ReadPseudoOverwriteRoom(MMDevice& device, OpenTracksRoom* room)
{
    if (device.GetMediumType().GetCode() != MediumType::kBDR || !device.IsPOWFeatureCurrent())
        return false;
    const uint16_t last = GetLastTrackNumber(device);
    if (last == 0)
        return false;
    uint64_t free = 0;
    for (uint32_t t = 1; t <= last; ++t) {
        TrackInformation info;
        if (!ReadTrackInfo(device, t, &info))
            return false;
        if (!info.NextWritableValid() || info.FreeBlocks() == 0)
            continue;
        if (!room->any)
            room->nextWritable = info.NextWritable();
        room->any = true;
        free += info.FreeBlocks();
    }
    room->free = static_cast<uint32_t>(std::min<uint64_t>(free, std::numeric_limits<uint32_t>::max()));
    return true;
}

}  // namespace

uint32_t AtipLeadOutToSectors(uint8_t minute, uint8_t second, uint8_t frame)
{
    const int32_t frames = minute * kFramesPerMinute + second * kFramesPerSecond + frame - kMSFOffset;
    return frames > 0 ? static_cast<uint32_t>(frames) : 0;
}

uint32_t GetMediumCapacity(MMDevice& device)
{
    const MediumType type = device.GetMediumType();
    DiscInformation disc;
    const bool haveDisc = ReadDiscInfo(device, &disc);
    uint32_t c = 0;
    if (type.IsCD()) {
        bool done = false;
        c = CDCapacity(device, &done);
        if (done)
            return c;
    }
    TrackInformation last;
    if (haveDisc && ReadTrackInfo(device, disc.LastTrackField(), &last)) {
        if (type.IsRewritable()) {
            uint32_t formatted = 0;
            if (type.IsDVD() && FormatCapacity(device, &formatted))
                return formatted;
            if (type.IsBD()) {
                if (last.Size() != 0)
                    return last.Size();
                return FormatCapacity(device, &formatted) ? formatted : 0;
            }
        }
        if (disc.DiscStatus() != 2 && last.NextWritableValid())
            return last.NextWritable() + last.FreeBlocks();
        if (last.LastRecordedValid())
            return last.LastRecorded() + 1;
        return last.Start() + last.Size();
    }
    if (type.IsOverwritable()) {
        uint32_t formatted = 0;
        if (FormatCapacity(device, &formatted))
            return formatted;
    }
    return type.IsCD() ? c : 0;
}

uint32_t GetNextWritableSector(MMDevice& device)
{
    if (GetLastTrackNumber(device) == 0)
        return 0;
    OpenTracksRoom room;
    if (ReadPseudoOverwriteRoom(device, &room) && room.any)
        return room.nextWritable;
    TrackInformation next;
    if (ReadNextWritableTrack(device, &next))
        return next.NextWritableValid() ? next.NextWritable() : next.Size();
    const MediumType type = device.GetMediumType();
    const uint16_t sessions = GetSessionCount(device);
    TrackInformation track;
    if (type.IsOverwritable() && ReadTrackInfo(device, sessions, &track)) {
        uint32_t end = 0;
        GetExistingVolumeEnd(device, &end);
        return end;
    }
    uint32_t lastLba = 0;
    if (device.ReadCapacity(&lastLba, nullptr)) {
        if (lastLba <= kLargestPlausibleLastLba)
            return lastLba + 1;
        uint32_t formatted = 0;
        return FormatCapacity(device, &formatted) ? formatted : 0;
    }
    return ReadTrackInfo(device, sessions + 1u, &track) ? track.FreeBlocks() : 0;
}

uint32_t GetFreeSectors(MMDevice& device)
{
    const MediumType type = device.GetMediumType();
    OpenTracksRoom room;
    if (ReadPseudoOverwriteRoom(device, &room))
        return room.free;
    DiscInformation disc;
    TrackInformation last;
    if (!ReadDiscInfo(device, &disc) || !ReadTrackInfo(device, disc.LastTrackField(), &last)) {
        // The formatted capacity, less nothing: the last recorded address is
        // not known without the track information.
        uint32_t formatted = 0;
        return type.IsOverwritable() && FormatCapacity(device, &formatted) ? formatted : 0;
    }
    if (last.Size() == 0xFFFFFFFF)
        return 0;
    if (type == MediumType::kDVDRWRestricted) {
        uint32_t formatted = 0;
        FormatCapacity(device, &formatted);
        return formatted > last.Size() ? formatted - last.Size() : 0;
    }
    if (type.IsOverwritable()) {
        uint32_t end = 0;
        GetExistingVolumeEnd(device, &end);
        return last.Size() > end ? last.Size() - end : 0;
    }
    // A closed disc has no room left, whatever the size of its last track.
    if (disc.DiscStatus() == 2)
        return 0;
    return std::max(last.FreeBlocks(), last.Size());
}

}  // namespace DrvLib
