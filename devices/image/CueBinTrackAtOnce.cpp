/*
 * Appends tracks as they arrive and keeps the cue sheet in step with them. WriteSectors first pays
 * the gap owed by the track before, then hands the data to the virtual WriteTrackSectors; closing
 * a track calls the virtual FinishTrack, which adds its cue track and sets trackStart_ for the
 * next. Kinds of disc differ in these two methods only. Positions are counted in sectors of the
 * BIN, whatever their size in bytes.
 */
#include "devices/image/CueBinTrackAtOnce.h"

#include <cstring>
#include <vector>

#include "devices/cd/SectorChecksums.h"
#include "devices/image/ImageDiscRecords.h"
#include "formats/cd/CueTrackTypes.h"
#include "foundation/ByteOrder.h"

namespace DrvLib {

namespace {

// A CD-ROM XA sector as the host sends it for a Video CD: its sub-header
// and 2324 bytes, without the EDC.
constexpr uint32_t kXAHostBytes = LayoutOf(SectorForm::Mode2Form2).subheader + LayoutOf(SectorForm::Mode2Form2).user;

// The type must be one the table knows, as the result is used without a test.
uint16_t SectorSizeOf(int32_t type) { return FindCueTrackType(type)->sectorSize; }

}  // namespace

bool CueBinTrackAtOnce::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    // The gap behind the last track belongs in front of this one.
    if (!AppendOwedGap())
        return false;
    return WriteTrackSectors(lba, count, data);
}

bool CueBinTrackAtOnce::WriteTrackSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    if (data.length / count != HostBytes::kUserData)
        return AppendSectors(lba, count, data);
    OpenTrack(lba);
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        // Sectors in front of address 0 are dropped, but k still counts them: 16 sectors from -8
        // skip the first eight, and the ninth block of data becomes address 0.
        if (at < 0)
            continue;
        uint8_t sector[CdSector::kBytes];
        ComposeSector(DataForm::kMode1, at, data.data + size_t{k} * HostBytes::kUserData, sector);
        if (!AppendBytes(sector, sizeof sector, 1))
            return false;
    }
    ClearSense();
    return true;
}

bool CueBinTrackAtOnce::CloseTrackSession(bool closeSession)
{
    if (!closeSession)
        return FinishTrack();
    // Ends tracks the host left open: with three in the layout and two in the cue sheet,
    // FinishTrack runs once. An override must add a cue track whenever it returns true, or this
    // loop would not end.
    while (CueTracks().size() < Layout().tracks.size()) {
        if (!FinishTrack())
            return false;
    }
    if (!WriteCueFile("CloseTrackSession"))
        return false;
    ClearSense();
    return FlushImage("CloseTrackSession");
}

// Nothing is left to do when no track was written, or when the cue file exists and the sheet has
// caught up with the layout. A track begun after the cue file was written makes the session close
// again.
bool CueBinTrackAtOnce::Complete()
{
    if (Layout().tracks.empty() || (CueWritten() && CueTracks().size() >= Layout().tracks.size()))
        return true;
    return CloseTrackSession(true);
}

bool CueBinTrackAtOnce::FinishTrack()
{
    AddCueTrack(CueTrackType::kMode1_2352).indexes[1] = BinTime(trackStart_);
    // No gap is owed here, so the next data track begins right behind the last sector stored.
    trackStart_ = static_cast<int32_t>(SectorsWritten());
    ClearSense();
    return true;
}

bool CueBinTrackAtOnce::AppendMode2WithEdc(int32_t lba, uint16_t count, const CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    const uint32_t size = data.length / count;
    // One buffer serves all sectors: the host's bytes, then room for the EDC, 2332 + 4 = 2336.
    std::vector<uint8_t> sector(size + LayoutOf(SectorForm::Mode2Form2).edc);
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        OpenTrack(at);
        if (at < 0)
            continue;  // dropped whole, EDC included
        std::memcpy(sector.data(), data.data + size_t{k} * size, size);
        // The last index is inclusive, so for 2332 bytes the EDC covers 0 to 2331 and is stored at
        // 2332.
        StoreLE32(sector.data() + size, ComputeEDC(sector.data(), 0, static_cast<int>(size) - 1));
        if (!AppendBytes(sector.data(), sector.size(), 1))
            return false;
    }
    ClearSense();
    return true;
}

// Moves trackStart_ before the gap exists: after 10000 sectors, a gap of 150 puts the next track
// at 10150. This holds because WriteSectors appends the gap before any data of that track.
void CueBinTrackAtOnce::OweGap(uint32_t sectors, uint32_t sectorSize)
{
    owedGap_ = sectors;
    owedGapSectorSize_ = sectorSize;
    trackStart_ = static_cast<int32_t>(SectorsWritten() + sectors);
}

bool CueBinTrackAtOnce::AppendOwedGap()
{
    if (owedGap_ == 0)
        return true;
    const std::vector<uint8_t> empty(owedGapSectorSize_, 0);
    // Counted down only after a sector is stored, so when an append fails the rest stays owed and
    // the next write goes on with it.
    for (; owedGap_ > 0; --owedGap_) {
        if (!AppendBytes(empty.data(), empty.size(), 1))
            return false;
    }
    return true;
}

// pendingPause_ still means the pause in front of this track until both indexes are set, and only
// then takes the one for the next. With trackStart_ 10150 and a pause of 150, index 0 is at 10000
// and index 1 at 10150. The first track has no pause pending and gets no index 0.
bool CueBinTrackAtOnce::EndTrack(int32_t type, bool pregapIndex)
{
    ParsedCueTrack& track = AddCueTrack(type);
    if (pregapIndex && pendingPause_ > 0 && trackStart_ >= static_cast<int32_t>(pendingPause_))
        track.indexes[0] = BinTime(trackStart_ - static_cast<int32_t>(pendingPause_));
    track.indexes[1] = BinTime(trackStart_);
    // The pause of the write parameters page becomes the next track's index
    // 0; it is written when that track's first sector comes, so the last
    // track ends where its data end.
    pendingPause_ = PauseLength();
    // The gap uses the audio sector size because the track behind it is expected to be audio, also
    // after the data track of a mixed mode disc.
    OweGap(pendingPause_, SectorSizeOf(CueTrackType::kAudio));
    ClearSense();
    return true;
}

bool CueBinAudioTrackAtOnce::FinishTrack() { return EndTrack(CueTrackType::kAudio, true); }

bool CueBinMixedModeTrackAtOnce::WriteTrackSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    // The tests for zero and null guard the division; such a command falls through to the base
    // method, which refuses it.
    if (count != 0 && data.data != nullptr && data.length / count == kXAHostBytes) {
        mode2Track_ = true;
        return AppendMode2WithEdc(lba, count, data);
    }
    return CueBinTrackAtOnce::WriteTrackSectors(lba, count, data);
}

// The first track is data and the later ones audio, unless 2332-byte sectors came, which decides
// the type for any track. Both flags change here, at the end of a track, so they hold for all
// writes of the open one.
bool CueBinMixedModeTrackAtOnce::FinishTrack()
{
    const bool first = firstTrackPending_;
    firstTrackPending_ = false;
    int32_t type = first ? CueTrackType::kMode1_2352 : CueTrackType::kAudio;
    if (mode2Track_)
        type = CueTrackType::kMode2_2336;
    mode2Track_ = false;
    return EndTrack(type, !first);
}

bool CueBinVideoCDTrackAtOnce::WriteTrackSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return AppendMode2WithEdc(lba, count, data);
}

bool CueBinVideoCDTrackAtOnce::FinishTrack()
{
    AddCueTrack(CueTrackType::kMode2_2336).indexes[1] = BinTime(trackStart_);
    // The empty sectors between two tracks are written when the next track
    // begins.
    OweGap(kTrackAtOnceGap, SectorSizeOf(CueTrackType::kMode2_2336));
    ClearSense();
    return true;
}

}  // namespace DrvLib
