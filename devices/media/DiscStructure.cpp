#include "devices/media/DiscStructure.h"

#include "devices/media/DiscReplies.h"
#include "devices/recorder/SenseCode.h"
#include "formats/cd/SectorForms.h"
#include "foundation/ResultCode.h"

#include <atomic>
#include <cstring>

namespace DrvLib {

namespace {

std::atomic<TrackContentDetector> contentDetector{nullptr};

bool ReadTrack(MMDevice& device, uint32_t track, TrackInformation* info)
{
    std::memset(info->raw, 0, sizeof(info->raw));
    return ReadTrackInformationOrTOC(device, track, info->raw);
}

// READ CD of one sector with sync, headers, user data and EDC/ECC (flags
// F8h, no sub-channel): byte 15 is the mode, 16-23 the two sub-header copies
// of a Mode 2 sector (ECMA-130 14.3, 14.4).
bool ReadRawSector(MMDevice& device, uint32_t sector, uint8_t* raw)
{
    std::memset(raw, 0, CdSector::kBytes);
    CommandBuffer buffer(raw, CdSector::kBytes);
    return device.ReadCD(sector, 1, 0xF8, 0, &buffer) &&
           buffer.transferred >= CdSector::kSubheaderOffset + CdSector::kSubheaderBytes;
}

bool IsMode1(const uint8_t* raw) { return raw[CdSector::kModeOffset] == LayoutOf(SectorForm::Mode1).mode; }

// The record of track t as asked of GetTrackInfo and GetTrackFormat: 0;
// Result::BadParameter (2) for a number below 1 or beyond the track after the
// last one, and for that track on a disc that has none there (a complete
// disc: only its lead-out follows); the sense's code when a track of the disc
// cannot be read.
int ReadAskedTrack(MMDevice& device, int16_t track, TrackInformation* record)
{
    const uint16_t last = GetLastTrackNumber(device);
    if (track <= 0 || track - 1 > last)
        return Result::BadParameter;
    if (ReadTrack(device, static_cast<uint32_t>(track), record))
        return 0;
    return track > last ? Result::BadParameter : LastSenseResult(device);
}

}  // namespace

void SetTrackContentDetector(TrackContentDetector detector) { contentDetector.store(detector); }

uint16_t GetSessionCount(MMDevice& device)
{
    DiscInformation disc;
    return ReadDiscInfo(device, &disc) ? disc.RecordedSessions() : 0;
}

uint16_t GetLastTrackNumber(MMDevice& device)
{
    DiscInformation disc;
    return ReadDiscInfo(device, &disc) ? disc.RecordedLastTrack() : 0;
}

bool ReadTrackInformationOrTOC(MMDevice& device, uint32_t track, uint8_t* info)
{
    TrackInformation record;
    if (ReadTrackInfo(device, track, &record)) {
        std::memcpy(info, record.raw, sizeof(record.raw));
        return true;
    }
    std::vector<TocDescriptor> toc;
    if (track == 0 || !ReadToc(device, &toc) || track - 1 >= toc.size())
        return false;
    // The lead-out's descriptor tells where the last track ends: no track.
    const TocDescriptor& d = toc[track - 1];
    if (d.track == TocReply::kLeadOut)
        return false;
    record = TrackInformation();
    record.SetTrackNumber(static_cast<uint16_t>(track));
    record.SetSessionNumber(static_cast<uint16_t>(track));
    record.SetTrackMode(d.control);
    record.SetStart(d.address);
    const uint32_t next = track < toc.size() ? toc[track].address : d.address;
    record.SetSize(next > d.address ? next - d.address : 0);
    std::memcpy(info, record.raw, sizeof(record.raw));
    return true;
}

int GetSessionInfo(MMDevice& device, int16_t session, SessionInfo* info)
{
    if (session <= 0 || info == nullptr)
        return Result::BadParameter;
    DiscInformation disc;
    const uint16_t count = ReadDiscInfo(device, &disc) ? disc.RecordedSessions() : 0;
    if (count < session - 1)
        return Result::BadParameter;
    const uint32_t lastTrack = disc.RecordedLastTrack();
    *info = SessionInfo();
    info->isLastSession = session == count ? 1 : 0;

    // The first track of the session; tracks beyond the invisible one after
    // the last track are never asked. Tracks are numbered in the order of
    // their sessions: the search ends at a track of a later session, and at
    // a track that can be read neither way (a drive that reports thousands
    // of tracks it cannot answer for is not asked for each of them).
    TrackInformation track;
    uint32_t t = static_cast<uint32_t>(session);
    bool found = false;
    for (; t <= lastTrack + 1; ++t) {
        if (!ReadTrack(device, t, &track) || track.SessionNumber() > session)
            break;
        if (track.SessionNumber() == session) {
            found = true;
            break;
        }
    }
    if (!found)
        return Result::GeneralError;
    info->startSector = track.Start();
    info->size = track.Size();
    info->firstTrack = t;
    info->lastTrack = t;
    for (uint32_t next = t + 1; next <= lastTrack + 1; ++next) {
        if (!ReadTrackInfo(device, next, &track) || track.TrackNumber() != next || track.SessionNumber() != session)
            break;
        info->size += track.Size();
        info->lastTrack = next;
    }
    return info->size == 0 ? Result::GeneralError : Result::Success;
}

int GetTrackInfo(MMDevice& device, int16_t track, TrackInfo* info, int flags)
{
    if (info == nullptr)
        return Result::BadParameter;
    TrackInformation record;
    if (const int code = ReadAskedTrack(device, track, &record))
        return code;
    info->trackNumber = record.TrackNumber();
    info->sessionNumber = record.SessionNumber();
    info->startSector = record.Start();
    info->size = record.Size();
    info->control = record.TrackMode();
    if ((flags & (TrackInfoFlags::kMode | TrackInfoFlags::kFileSystems)) == 0)
        return 0;
    if (!record.IsData()) {
        info->mode = kTrackModeAudio;
        return 0;
    }
    info->mode = device.GetMediumType().IsCD() ? ProbeCDDataMode(device, info->startSector) : kTrackModeData;
    if (flags & TrackInfoFlags::kFileSystems) {
        if (TrackContentDetector detect = contentDetector.load())
            detect(device, *info);
    }
    return 0;
}

uint8_t ProbeCDDataMode(MMDevice& device, uint32_t sector)
{
    uint8_t raw[CdSector::kBytes];
    return ReadRawSector(device, sector, raw) && !IsMode1(raw) ? 2 : 1;
}

uint8_t ProbeCDSectorForm(MMDevice& device, uint32_t sector)
{
    uint8_t raw[CdSector::kBytes];
    if (!ReadRawSector(device, sector, raw) || IsMode1(raw))
        return 1;
    const uint8_t* subheader = raw + CdSector::kSubheaderOffset;
    constexpr size_t kCopy = CdSector::kSubheaderBytes / 2;
    if (std::memcmp(subheader, subheader + kCopy, kCopy) != 0)
        return 2;  // no XA sub-header: Mode 2 formless
    return XAFormOf(subheader) == SectorForm::Mode2Form1 ? 3 : 4;
}

int GetTrackFormat(MMDevice& device, int16_t track, int* format)
{
    if (format == nullptr)
        return Result::BadParameter;
    TrackInformation record;
    if (const int code = ReadAskedTrack(device, track, &record))
        return code;
    if (!record.IsData())
        *format = 0;
    else if (device.GetMediumType().IsCD())
        *format = ProbeCDSectorForm(device, record.Start());
    else
        *format = 1;
    return 0;
}

int ReadDiscLayout(MMDevice& device, DiscLayout* layout)
{
    if (layout == nullptr)
        return Result::BadParameter;
    layout->imageSize = 0;
    layout->mediumType = 0;
    const uint16_t sessions = GetSessionCount(device);
    for (uint16_t s = 1; s <= sessions; ++s) {
        SessionInfo info;
        const int result = GetSessionInfo(device, static_cast<int16_t>(s), &info);
        if (result != 0)
            return result;
        layout->sessions.push_back({static_cast<uint16_t>(info.firstTrack), static_cast<uint16_t>(info.lastTrack)});
    }
    const uint16_t tracks = GetLastTrackNumber(device);
    for (uint16_t t = 1; t <= tracks; ++t) {
        TrackInfo info;
        const int result = GetTrackInfo(device, static_cast<int16_t>(t), &info, TrackInfoFlags::kAll);
        if (result != 0)
            return result;
        TrackLayout track;
        track.startSector = static_cast<int32_t>(info.startSector);
        track.size = static_cast<int32_t>(info.size);
        track.session = info.sessionNumber;
        track.mode = info.mode;
        layout->tracks.push_back(std::move(track));
    }
    return 0;
}

int ReadTOCEntries(MMDevice& device, std::vector<uint32_t>* addresses)
{
    if (addresses == nullptr)
        return Result::BadParameter;
    std::vector<TocDescriptor> toc;
    if (!ReadToc(device, &toc))
        return LastSenseResult(device);
    for (const TocDescriptor& d : toc)
        addresses->push_back(d.address);
    return 0;
}

}  // namespace DrvLib
