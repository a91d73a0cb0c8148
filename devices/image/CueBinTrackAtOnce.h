// Track at once into a BIN/CUE image: each track's sectors are appended as
// they come (2048-byte Mode 1 user data as whole sectors, the form every cue
// reader takes and the one audio tracks in the same BIN share; other sizes
// as received); each closed track becomes a cue track, and closing the
// session writes the cue file. What stands between two tracks (the pause of
// audio, the empty sectors of a Video CD) is owed to the next track: it is
// appended in front of that track's first sector, never behind the last
// track, and the next track begins behind it.
//
// One stream per kind of disc: data tracks (MODE1/2352) here, audio, mixed
// mode and Video CD below.
#pragma once

#include "devices/image/CueBinStream.h"

namespace DrvLib {

class CueBinTrackAtOnce : public CueBinStream {
public:
    using CueBinStream::CueBinStream;

    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    // Closing a track ends it (FinishTrack); closing the session ends the
    // tracks not ended yet and writes the cue file.
    bool CloseTrackSession(bool closeSession) override;
    // Closes the session when tracks were written that the cue file does not
    // describe yet.
    bool Complete() override;

protected:
    // The sectors of the open track.
    virtual bool WriteTrackSectors(int32_t lba, uint16_t count, CommandBuffer& data);
    // Ends the open track: appends its cue track (here a data track, index 1
    // at the track's start).
    virtual bool FinishTrack();

    // Mode 2 with EDC: each sector as it came followed by its EDC (ECMA-130
    // Annex A, over the sector's bytes, little-endian): 2332-byte sectors (a
    // sub-header and 2324 bytes) become the 2336 bytes of MODE2/2336.
    // Sectors with negative addresses are dropped whole.
    bool AppendMode2WithEdc(int32_t lba, uint16_t count, const CommandBuffer& data);
    // Empty sectors of a size owed to the next track, which begins behind them.
    void OweGap(uint32_t sectors, uint32_t sectorSize);
    // Ends a track of the type in the cue sheet: index 0 at the pause in
    // front of it when pregapIndex, index 1 at its start; the pause of the
    // write parameters page is owed to the next track.
    bool EndTrack(int32_t type, bool pregapIndex);

    int32_t trackStart_ = 0;  // BIN position where the next track begins

private:
    bool AppendOwedGap();

    uint32_t owedGap_ = 0;
    uint32_t owedGapSectorSize_ = 0;
    uint32_t pendingPause_ = 0;  // the pause in front of the next track
};

// Audio: the pause of the write parameters page in front of every track
// but the first, as its index 0.
class CueBinAudioTrackAtOnce : public CueBinTrackAtOnce {
public:
    using CueBinTrackAtOnce::CueBinTrackAtOnce;

protected:
    bool FinishTrack() override;
};

// Mixed mode: a Mode 1 data track (or one sent as 2332-byte CD-ROM XA
// sectors, stored Mode 2 with EDC as MODE2/2336), then audio tracks, each
// with the pause in front as its index 0.
class CueBinMixedModeTrackAtOnce : public CueBinTrackAtOnce {
public:
    using CueBinTrackAtOnce::CueBinTrackAtOnce;

protected:
    bool WriteTrackSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool FinishTrack() override;

private:
    bool firstTrackPending_ = true;
    bool mode2Track_ = false;  // the open track came as 2332-byte sectors
};

// Video CD: every sector stored Mode 2 with EDC (MODE2/2336), 152 empty
// sectors between two tracks.
class CueBinVideoCDTrackAtOnce : public CueBinTrackAtOnce {
public:
    using CueBinTrackAtOnce::CueBinTrackAtOnce;

protected:
    bool WriteTrackSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool FinishTrack() override;
};

}  // namespace DrvLib
