// The reader choice by extension and the offset pass that places a reader's
// tracks in the image file.
#include "devices/image/readers/ImageReaders.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

constexpr int64_t kDVDThresholdBytes = 734003200;  // 700 MiB: more is no CD
// Sync, header and sub-header.
constexpr size_t kProbeBytes = CdSector::kSubheaderOffset + CdSector::kSubheaderBytes / 2;

// The layout of a sector of the given size from its first 20 bytes (the
// header's mode byte, the sub-header's sub-mode). A 2352-byte sector must
// begin with the sync to count as raw.
bool ApplySectorRule(const uint8_t* bytes, uint16_t sectorSize, TrackLayout& track)
{
    if (sectorSize == CdSector::kBytes && std::memcmp(bytes, CdSector::kSync, sizeof CdSector::kSync) != 0)
        return false;
    const uint8_t mode = bytes[CdSector::kModeOffset];
    SectorForm form;
    if (mode == LayoutOf(SectorForm::Mode1).mode)
        form = SectorForm::Mode1;
    else if (mode == LayoutOf(SectorForm::Mode2Form1).mode)
        form = XAFormOf(bytes + CdSector::kSubheaderOffset);
    else
        return false;
    track.mode = TrackModeOf(form);
    if (sectorSize == kUserDataSector.size)
        SetStoredSector(track, kUserDataSector);
    else if (sectorSize == CdSector::kBytes)
        SetStoredSector(track, WholeSectors(form));
    track.sectorSize = sectorSize;
    return true;
}

void Probe(ImageSource& image, int64_t at, TrackLayout& track)
{
    uint8_t bytes[kProbeBytes] = {};
    const bool read = image.ReadAt(at, bytes, sizeof bytes);
    if (read && track.sectorSize != 0 && ApplySectorRule(bytes, track.sectorSize, track))
        return;
    if (track.sectorSize != 0 && track.leadingBytes + kUserDataSector.size <= track.sectorSize)
        return;  // the reader's layout stands when the data do not tell
    if (read &&
        (ApplySectorRule(bytes, CdSector::kBytes, track) || ApplySectorRule(bytes, kUserDataSector.size, track)))
        return;
    SetStoredSector(track, kUserDataSector);
    track.mode = kTrackModeData;
}

bool SessionsConsistent(const DiscLayout& layout)
{
    uint16_t expected = 1;
    for (size_t s = 0; s < layout.sessions.size(); ++s) {
        const SessionLayout& session = layout.sessions[s];
        if (session.firstTrack != expected || session.lastTrack < session.firstTrack ||
            session.lastTrack > layout.tracks.size())
            return false;
        for (uint16_t t = session.firstTrack; t <= session.lastTrack; ++t)
            if (layout.tracks[t - 1u].session != static_cast<int32_t>(s + 1))
                return false;
        expected = static_cast<uint16_t>(session.lastTrack + 1);
    }
    return expected == layout.tracks.size() + 1;
}

}  // namespace

bool ReadImageLayout(const std::string& extension, ImageFiles& files, DiscLayout& layout)
{
    ImageSource& image = files.Image();
    if (extension == "iso")
        return ReadIsoLayout(image, layout);
    if (extension == "nrg")
        return ReadNrgLayout(image, layout);
    if (extension == "cdi")
        return ReadCdiLayout(image, layout);
    if (extension == "gi")
        return ReadGiLayout(image, layout);
    if (extension == "pdi")
        return ReadPdiLayout(image, layout);
    if (extension == "mdf")
        return ReadMdfLayout(files, layout);
    if (extension == "img")
        return ReadImgLayout(files, layout);
    if (extension == "dmg")
        return ReadDmgLayout(image, layout);
    if (extension == "bin")
        return ReadBinLayout(files, layout);
    if (extension == "cue")
        return ReadCueLayout(files, layout);
    if (extension == "b5i" || extension == "b6i")
        return ReadB5iLayout(image, layout);
    return false;
}

bool PlaceTracks(ImageFiles& files, DiscLayout& layout)
{
    layout.imageSize = files.Image().Size();
    if (layout.tracks.size() > kMaxTracks || !SessionsConsistent(layout))
        return false;
    int64_t offset = 0;  // where the previous track's data ended in its file
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        TrackLayout& track = layout.tracks[i];
        ImageSource* data = files.Data(track.file);
        if (data == nullptr)
            return false;
        const int64_t fileSize = data->Size();
        if (i == 0 || track.file != layout.tracks[i - 1].file)
            offset = 0;
        const int64_t first = offset + int64_t{track.gapBytes};
        if (track.probe)
            Probe(*data, first, track);
        if (track.sectorSize == 0 || track.leadingBytes + track.trailingBytes > track.sectorSize ||
            track.leadingBytes + kUserDataSector.size > track.sectorSize || first > fileSize)
            return false;
        if (track.size == 0) {
            // A track that takes the rest of its file: one whose sectors do
            // not fit a 32-bit address is refused, never cut short.
            const int64_t sectors = (fileSize - first) / track.sectorSize;
            if (sectors > INT32_MAX)
                return false;
            track.size = static_cast<int32_t>(sectors);
        }
        // The track must lie whole inside the file, after the previous one in
        // address order (with the pregap it holds), and its addresses must
        // stay within 32 bits.
        const int64_t bytes = int64_t{track.size} * track.sectorSize;
        if (track.size <= 0 || track.startSector < 0 || bytes > fileSize - first ||
            int64_t{track.startSector} + track.size > INT32_MAX || track.heldPregap < 0 ||
            int64_t{track.heldPregap} * track.sectorSize > track.gapBytes || track.heldPregap > track.startSector)
            return false;
        if (i > 0) {
            const TrackLayout& previous = layout.tracks[i - 1];
            if (track.startSector - track.heldPregap < previous.startSector + previous.size)
                return false;
        }
        track.fileOffset = first;
        offset = first + bytes;
        layout.mediumType =
                track.sectorSize <= 2048 && fileSize > kDVDThresholdBytes ? MediumType::kDVDR : MediumType::kCDR;
        // Index positions where the reader gave none: the pregap the file
        // holds before the track, or the disc's first pregap.
        if (track.indexes.empty()) {
            const int32_t pregap = static_cast<int32_t>(track.gapBytes / track.sectorSize);
            int32_t pregapStart = track.startSector;
            if (pregap > 0)
                pregapStart = track.startSector - std::min(pregap, track.startSector + 150);
            else if (i == 0)
                pregapStart = track.startSector - 150;
            track.indexes = {pregapStart, track.startSector};
        }
    }
    return true;
}

}  // namespace DrvLib
