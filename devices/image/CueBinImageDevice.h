// CueBinImageDevice: a CD recorder that writes a BIN file and describes it
// with a cue sheet file beside it (the image path with the extension of its
// last component replaced by ".cue", or ".cue" appended when it has none).
//
// What it receives decides how the tracks are described:
//  - Session at once (write type 2): the cue sheet sent before the sectors
//    gives the tracks, indexes, flags, ISRCs and catalogue number; CD-Text
//    packs sent for the lead-in give the titles. The BIN holds whole
//    2352-byte sectors (AUDIO, MODE1/2352, MODE2/2352), the recorder adding
//    sync, header and EDC/ECC where the host sent user data only, so every
//    track of one BIN has one sector size and every cue reader finds them.
//    Audio sent with its R-W sub-channel (CD+G) is stored with it, 2448
//    bytes a sector (CDG); then every audio track of the BIN is CDG (empty
//    R-W where none came), keeping one sector size for the audio.
//  - Raw (write type 3, 2448-byte sectors): the Q sub-channel of the sectors
//    gives tracks, indexes, ISRCs and catalogue number; the lead-in and the
//    lead-out are not stored; data sectors are stored descrambled.
//  - Track at once (other write types): 2048-byte Mode 1 sectors are stored
//    as whole sectors too, other sizes as received; each closed track
//    becomes a cue track (FinishImage) and closing the session writes the
//    cue file.
//
// Sectors with negative addresses (the lead-in and track 1's pregap) are not
// stored: the BIN begins with the first session's index 1 of track 1 (or the
// first track of a later session). The cue file is written when the session is
// complete: on the cache flush that closes a session-at-once or raw stream
// whose sectors all arrived, or on closing a track-at-once session; an
// incomplete stream fails the flush with 2Ch/00h (sequence error) and leaves
// no cue file. A cue file that cannot be written throws KException
// Result::NotAllowed (1).
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "devices/cd/CueSheet.h"
#include "devices/cd/CueSheetFile.h"
#include "devices/image/CDImageDevice.h"

namespace DrvLib {

class CueBinImageDevice : public CDImageDevice {
public:
    CueBinImageDevice(const KString& imagePath, bool freshImage, CallBacks* sink = nullptr);

    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool SendCueSheet(const CueSheet& sheet) override;
    bool CloseTrackSession(bool closeSession) override;
    bool FlushCache(uint32_t timeoutMs, bool immediate) override;
    // The cue sheet written as the closing flush writes it when the job
    // ended without one, then the BIN written out, synced and closed.
    int CompleteWriting() override;

    const ParsedCueSheet& GetSheet() const { return sheet_; }
    KString GetCuePath() const;

protected:
    bool TakesRawWriting() const override { return true; }
    // Session at once: stores the sectors in their tracks' BIN form.
    virtual bool WriteRawSectors(int32_t lba, uint16_t count, CommandBuffer& data);
    // Track at once: Mode 1 user data as whole sectors, else the plain append.
    virtual bool WriteMode2Sectors(int32_t lba, uint16_t count, CommandBuffer& data);
    // Ends a track in track at once: appends its cue track (here a data
    // track, index 1 at the track's start).
    virtual bool FinishImage();

    // Appends a track of the type to the cue sheet's file entry.
    ParsedCueTrack& AddCueTrack(int32_t type);
    // Frames of a BIN position as a cue time.
    static MSF BinTime(int64_t frames);
    // The write type of the stored write parameters page.
    uint8_t WriteType();
    void WriteCueFile();
    void DiscardSideFiles() override;
    // Mode 2 with EDC: each sector as it came followed by its EDC (ECMA-130
    // Annex A, over the sector's bytes, little-endian): 2332-byte sectors (a
    // sub-header and 2324 bytes) become the 2336 bytes of MODE2/2336.
    // Sectors with negative addresses are dropped whole.
    bool AppendMode2WithEdc(int32_t lba, uint16_t count, const CommandBuffer& data);
    // The audio pause of the write parameters page (bytes 14-15), in sectors.
    uint32_t PauseLength();
    // Track at once: empty sectors that stand between the track just ended
    // and the next one. They are appended in front of the next track's first
    // sector (AppendOwedGap), never behind the last track; the next track
    // begins behind them.
    void OweGap(uint32_t sectors, uint32_t sectorSize);
    bool AppendOwedGap();
    // Ends a track-at-once track of the type in the cue sheet: index 0 at
    // the pause in front of it when pregapIndex, index 1 at its start; the
    // pause of the write parameters page is owed to the next track.
    bool EndTrackAtOnceTrack(int32_t type, bool pregapIndex);

    ParsedCueSheet sheet_;
    bool cueWritten_ = false;    // the cue file at GetCuePath is this recorder's
    int32_t trackStart_ = 0;     // BIN position where the next track-at-once track begins
    uint32_t pendingPause_ = 0;  // the pause in front of the next track

private:
    // A stretch of the session-at-once stream with one data form.
    struct Segment {
        int32_t start = 0;
        int32_t end = 0;  // exclusive
        uint8_t track = 0;
        uint8_t form = 0;        // main data form
        uint32_t hostBytes = 0;  // per sector, sub-channel included
    };

    bool StoreSessionSector(const Segment& segment, int32_t lba, const uint8_t* host);
    // Stores the sectors the recorder generates itself up to until; a sector
    // the host must send fails with the pair given (key 5).
    bool FillGeneratedSectors(const char* operation, int32_t until, uint8_t asc, uint8_t ascq);
    bool WriteRawStream(int32_t lba, uint16_t count, const CommandBuffer& data);
    void TakeRawQ(int32_t lba, const uint8_t* q, const uint8_t* sector);
    void CollectCDText(const uint8_t* sub);
    bool FinishStream();

    // Track at once: empty sectors owed to the next track.
    uint32_t owedGap_ = 0;
    uint32_t owedGapSectorSize_ = 0;
    // Session at once.
    std::vector<Segment> segments_;
    int32_t binStart_ = 0;  // address of the BIN's first sector
    int32_t next_ = 0;      // address of the next sector stored
    int32_t leadOut_ = 0;
    bool sessionAtOnce_ = false;
    bool audioSubchannel_ = false;  // audio sectors carry 96 bytes of sub-channel (CD+G)
    std::vector<uint8_t> cdTextPacks_;
    // Raw.
    bool raw_ = false;
    bool rawLeadOut_ = false;
    int32_t rawLeadOutStart_ = INT32_MAX;  // from the lead-in's A2 point
    int32_t lastPosition_ = INT32_MIN;
    uint8_t rawTrack_ = 0;
    uint8_t rawIndex_ = 0xFF;
};

// An audio CD: track at once puts the pause of the write parameters page in
// front of every track but the first, as its index 0.
class CDAudioImageDevice : public CueBinImageDevice {
public:
    using CueBinImageDevice::CueBinImageDevice;

protected:
    bool FinishImage() override;
};

// A Mode 1 data track followed by audio tracks, all of 2352-byte sectors in
// the BIN (MODE1/2352, AUDIO). Track at once, a track sent as 2332-byte
// CD-ROM XA sectors is stored Mode 2 with EDC (MODE2/2336); the audio
// tracks behind it keep 2352 bytes a sector, from their index 0 on.
class CDMixedModeImageDevice : public CueBinImageDevice {
public:
    using CueBinImageDevice::CueBinImageDevice;

protected:
    bool WriteMode2Sectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool FinishImage() override;

private:
    bool firstTrackPending_ = true;
    bool mode2Track_ = false;  // the open track came as 2332-byte sectors
};

// Video CD and Super Video CD (CD-ROM XA Mode 2). Track at once stores each
// 2332-byte sector with its EDC (MODE2/2336) and 152 empty sectors between
// two tracks.
class CDVCDImageDevice : public CueBinImageDevice {
public:
    using CueBinImageDevice::CueBinImageDevice;

protected:
    bool WriteMode2Sectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool FinishImage() override;
};

}  // namespace DrvLib
