// CueBinImageDevice: a CD recorder that writes a BIN file and describes it
// with a cue sheet file beside it (the image path with the extension of its
// last component replaced by ".cue", or ".cue" appended when it has none).
//
// The write type of the write parameters page chooses how what it receives
// is stored and described, one stream object per write method
// (CueBinStream.h): session at once (write type 2, CueBinSessionAtOnce.h),
// raw (write type 3, CueBinRawStream.h), track at once (any other write
// type, CueBinTrackAtOnce.h). A recorder begins track at once; setting
// another write type starts that method's stream, setting the same one again
// keeps it.
//
// Sectors with negative addresses (the lead-in and track 1's pregap) are not
// stored: the BIN begins with the first session's index 1 of track 1 (or the
// first track of a later session). The cue file is written when the session
// is complete: on the cache flush that closes a session-at-once or raw
// stream whose sectors all arrived, or on closing a track-at-once session;
// an incomplete stream fails the flush with 2Ch/00h (sequence error) and
// leaves no cue file, and so does one left by setting another write type
// before it was complete. A cue file that cannot be written fails the
// operation that writes it as the BIN's own writes fail: 0Ch/00h (key 3),
// the system's error kept as the job's cause, an error line naming the cue
// sheet.
#pragma once

#include <memory>

#include "devices/cd/CueSheet.h"
#include "devices/cd/CueSheetFile.h"
#include "devices/image/CDImageDevice.h"

namespace DrvLib {

class CueBinStream;
class CueBinTrackAtOnce;

class CueBinImageDevice : public CDImageDevice {
public:
    CueBinImageDevice(const KString& imagePath, bool freshImage, CallBacks* sink = nullptr);
    ~CueBinImageDevice() override;

    // Chooses the stream of the page's write type when it is another one.
    bool SetWriteParams(const uint8_t* page) override;
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool SendCueSheet(const CueSheet& sheet) override;
    bool CloseTrackSession(bool closeSession) override;
    bool FlushCache(uint32_t timeoutMs, bool immediate) override;
    // The cue sheet written as the closing flush (or the closing of a
    // track-at-once session) writes it when the job ended without one, then
    // the BIN written out, synced and closed.
    int CompleteWriting() override;

    const ParsedCueSheet& GetSheet() const { return sheet_; }
    KString GetCuePath() const;

protected:
    bool TakesRawWriting() const override { return true; }
    void DiscardSideFiles() override;
    // The track-at-once stream of this kind of disc (data tracks here).
    virtual std::unique_ptr<CueBinTrackAtOnce> MakeTrackAtOnce();

private:
    friend class CueBinStream;

    // The stream of the write method set (made on first use).
    CueBinStream& Stream();
    // Appends a track of the type to the cue sheet's file entry.
    ParsedCueTrack& AddCueTrack(int32_t type);
    // Writes the cue file beside the BIN; false (0Ch/00h) when it cannot be
    // written, operation naming what wrote it.
    bool WriteCueFile(const char* operation);
    // The stream's sectors all stored: the disc layout becomes the cue
    // sheet's (each track from its index 1; binStart the address of the
    // BIN's first sector) and the cue file is written (WriteCueFile).
    bool DescribeStream(int32_t binStart, const char* operation);
    // The flush's or the job end's answer for a stream left incomplete.
    bool FailAbandoned(const char* operation);

    ParsedCueSheet sheet_;
    bool cueWritten_ = false;    // the cue file at GetCuePath is this recorder's
    KFileIdentity cueIdentity_;  // the cue file it put there
    uint8_t writeType_ = 0;      // session at once, raw, or track at once for any other type
    std::unique_ptr<CueBinStream> stream_;
    bool abandoned_ = false;  // a stream was left before all its sectors arrived
};

// An audio CD: track at once puts the pause of the write parameters page in
// front of every track but the first, as its index 0.
class CDAudioImageDevice : public CueBinImageDevice {
public:
    using CueBinImageDevice::CueBinImageDevice;

protected:
    std::unique_ptr<CueBinTrackAtOnce> MakeTrackAtOnce() override;
};

// A Mode 1 data track followed by audio tracks, all of 2352-byte sectors in
// the BIN (MODE1/2352, AUDIO). Track at once, a track sent as 2332-byte
// CD-ROM XA sectors is stored Mode 2 with EDC (MODE2/2336); the audio
// tracks behind it keep 2352 bytes a sector, from their index 0 on.
class CDMixedModeImageDevice : public CueBinImageDevice {
public:
    using CueBinImageDevice::CueBinImageDevice;

protected:
    std::unique_ptr<CueBinTrackAtOnce> MakeTrackAtOnce() override;
};

// Video CD and Super Video CD (CD-ROM XA Mode 2). Track at once stores each
// 2332-byte sector with its EDC (MODE2/2336) and 152 empty sectors between
// two tracks.
class CDVCDImageDevice : public CueBinImageDevice {
public:
    using CueBinImageDevice::CueBinImageDevice;

protected:
    std::unique_ptr<CueBinTrackAtOnce> MakeTrackAtOnce() override;
};

}  // namespace DrvLib
