#include "devices/image/ImageDiscRecords.h"

#include "devices/cd/MSF.h"
#include "formats/cd/SectorForms.h"

namespace DrvLib {

namespace {

// A size the image recorder does not know: as large as can be.
constexpr uint32_t kUnknownSize = 0xFFFFFF00;
// A time of the disc information that is not known: FF:FF:FF.
constexpr uint32_t kUnknownTime = 0x00FFFFFF;

void StartTrack(TrackInformation* info, uint32_t number, uint32_t session, uint8_t control)
{
    info->SetTrackNumber(static_cast<uint8_t>(number));
    info->SetSessionNumber(static_cast<uint8_t>(session));
    info->SetTrackMode(control);
    info->SetDataMode(0x01);
}

}  // namespace

bool IsAudioTrack(const TrackLayout& t)
{
    // Whole CD-DA sectors, or CD+G sectors: each followed by its 96 bytes of R-W.
    const StoredSector audio = WholeSectors(SectorForm::Audio);
    const StoredSector cdg = WholeSectors(SectorForm::Audio, CdSector::kSubchannelBytes);
    return t.leadingBytes == 0 && ((t.sectorSize == audio.size && t.trailingBytes == audio.trailing) ||
                                   (t.sectorSize == cdg.size && t.trailingBytes == cdg.trailing));
}

uint8_t ControlOf(const TrackLayout& t)
{
    // A data track keeps only the copy permission of its flags: the other
    // bits mean four channels and pre-emphasis of audio alone (ECMA-130 22.3.2.2).
    return static_cast<uint8_t>(IsAudioTrack(t) ? t.flags & 0x0B : 0x04 | (t.flags & 0x02));
}

DiscInformation DescribeDisc(const DiscLayout& layout, bool erasable, uint32_t blankCapacity)
{
    DiscInformation disc;
    disc.SetLength(DiscInformation::kSize);
    disc.SetFirstTrackOnDisc(1);
    if (layout.tracks.empty()) {
        disc.SetStatus(erasable, DiscInformation::kSessionEmpty, DiscInformation::kDiscEmpty);
        disc.SetFirstTrack(1);
        disc.SetLastTrack(1);
        disc.SetLeadInStart(0x005F0000);
        // MMC-6 6.22.3.13: 00h, M, S, F of the lead-out's last possible
        // start, the sector behind the largest program (70:00:00 where the
        // capacity is not known).
        uint32_t leadOut = 0x00460000;
        if (blankCapacity != kNoBlankCapacity) {
            MSF time;
            MakeMSF(time, static_cast<int32_t>(blankCapacity), kMSFOffset);
            leadOut = uint32_t{time.minute} << 16 | uint32_t{time.second} << 8 | time.frame;
        }
        disc.SetLastPossibleLeadOut(leadOut);
        return disc;
    }
    disc.SetStatus(erasable, DiscInformation::kSessionComplete, DiscInformation::kDiscComplete);
    disc.SetSessions(static_cast<uint8_t>(layout.sessions.size()));
    disc.SetFirstTrack(static_cast<uint8_t>(layout.sessions.back().firstTrack));
    disc.SetLastTrack(static_cast<uint8_t>(layout.sessions.back().lastTrack));
    disc.SetFlags(0x0C);
    disc.SetLeadInStart(kUnknownTime);
    disc.SetLastPossibleLeadOut(kUnknownTime);
    return disc;
}

bool DescribeTrack(const DiscLayout& layout, uint32_t number, uint8_t addressType, bool controlFromTrack,
                   TrackInformation* info, uint32_t blankCapacity)
{
    if (addressType == TrackInformation::kBySession && number != 0 && number < layout.sessions.size())
        number = static_cast<uint32_t>(layout.sessions[number].firstTrack);
    *info = TrackInformation();
    info->SetLength(TrackInformation::kSize);
    info->SetValid(true, false);
    if (number == TrackInformation::kInvisibleTrack) {
        uint32_t next = 0;
        if (!layout.tracks.empty()) {
            const TrackLayout& last = layout.tracks.back();
            next = static_cast<uint32_t>(last.startSector + last.size) + kTrackAtOnceGap;
        }
        info->SetNextWritable(next);
    } else if (number == 1 && layout.sessions.empty()) {
        StartTrack(info, 1, 1, 0x04);
        const uint32_t size = blankCapacity != kNoBlankCapacity ? blankCapacity : kUnknownSize;
        info->SetFreeBlocks(size);
        info->SetSize(size);
    } else if (number >= 1 && number <= layout.tracks.size()) {
        const TrackLayout& track = layout.tracks[number - 1];
        StartTrack(info, number, static_cast<uint32_t>(track.session), controlFromTrack ? ControlOf(track) : 0x04);
        info->SetStart(static_cast<uint32_t>(track.startSector));
        info->SetSize(static_cast<uint32_t>(track.size));
    } else {
        return false;
    }
    return true;
}

}  // namespace DrvLib
