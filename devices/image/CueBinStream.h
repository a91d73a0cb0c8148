// CueBinStream: how the BIN/CUE recorder (CueBinImageDevice) stores and
// describes what it receives under one write method. The recorder holds one
// stream, chosen where the write method is set, and passes it the
// operations below; each stream keeps its own state. What a stream does
// with the recorder (append to the BIN, fill the cue sheet, report a
// condition) goes through the protected helpers here.
#pragma once

#include <cstdint>

#include "devices/cd/CueSheet.h"
#include "devices/cd/CueSheetFile.h"
#include "devices/media/MediaRecords.h"
#include "devices/recorder/MMDevice.h"

namespace DrvLib {

class CueBinImageDevice;

class CueBinStream {
public:
    explicit CueBinStream(CueBinImageDevice& recorder) : recorder_(recorder) {}
    virtual ~CueBinStream() = default;
    CueBinStream(const CueBinStream&) = delete;
    CueBinStream& operator=(const CueBinStream&) = delete;

    virtual bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) = 0;
    // The MMC cue sheet; only session at once takes it, the others accept
    // and ignore it as the plain image recorder does.
    virtual bool SendCueSheet(const CueSheet& sheet);
    // Track at once closes a track or the session; the others answer as the
    // plain image recorder does (the BIN flushed).
    virtual bool CloseTrackSession(bool closeSession);
    // An open stream ends here (Finish) and the BIN is flushed; otherwise
    // the plain image recorder's flush.
    virtual bool FlushCache(uint32_t timeoutMs, bool immediate);
    // The end of a job: what the closing flush or close would have written
    // of the cue sheet, when the job ended before it; an open stream ends
    // as its flush ends it. False (the sense data set) when the stream
    // cannot be described.
    virtual bool Complete();
    // A stream that only a flush completes has begun and not yet ended.
    virtual bool IsOpen() const { return false; }

protected:
    // Ends an open stream: false (the sense data set) when it is incomplete.
    virtual bool Finish() { return true; }

    bool Fail(const char* operation, uint8_t asc, uint8_t ascq, uint8_t key = 0);
    void LogError(const KString& text);
    void ClearSense();
    // The BIN: appending, the sectors in it, pushing it to the file.
    bool AppendBytes(const uint8_t* bytes, uint64_t size, uint32_t sectors);
    bool AppendSectors(int32_t lba, uint16_t count, const CommandBuffer& data);
    void OpenTrack(int32_t start);
    uint32_t SectorsWritten() const;
    bool FlushImage(const char* operation);
    // The tracks written so far as the recorder reports them.
    const DiscLayout& Layout() const;
    // The pause of the write parameters page (bytes 14-15), in sectors.
    uint32_t PauseLength();
    // The cue sheet: its contents, a new track, writing it out.
    ParsedCueSheet& Sheet();
    std::vector<ParsedCueTrack>& CueTracks();
    ParsedCueTrack& AddCueTrack(int32_t type);
    bool CueWritten() const;
    // False (0Ch/00h) when the cue file cannot be written.
    bool WriteCueFile(const char* operation);
    // Ends a session-at-once or raw stream: the disc layout becomes the cue
    // sheet's and the cue file is written; false (0Ch/00h) when it cannot
    // be.
    bool DescribeStream(int32_t binStart, const char* operation);

    // Frames of a BIN position as a cue time.
    static MSF BinTime(int64_t frames);
    // The flags of an audio track from its control nibble (data tracks
    // carry none) and the serial copy bit.
    static void SetTrackFlags(ParsedCueTrack& track, uint8_t control, bool serialCopy);
    // A 2352-byte sector of a main data form from the host's bytes (null:
    // the recorder's own empty sector), with sync, header and EDC/ECC where
    // the host sent user data only (ECMA-130).
    static void ComposeSector(uint8_t form, int32_t lba, const uint8_t* host, uint8_t* out);

    static constexpr uint8_t kKeyIllegalRequest = 0x05;
    static constexpr uint8_t kAscInvalidAddress = 0x21;
    static constexpr uint8_t kAscInvalidField = 0x24;
    static constexpr uint8_t kAscInvalidParameter = 0x26;
    static constexpr uint8_t kAscSequenceError = 0x2C;

private:
    CueBinImageDevice& recorder_;
};

}  // namespace DrvLib
