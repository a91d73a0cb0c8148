// Session at once into a BIN/CUE image: the cue sheet sent before the
// sectors gives the tracks, indexes, flags, ISRCs and catalogue number;
// CD-Text packs sent for the lead-in give the titles. The BIN holds whole
// 2352-byte sectors (AUDIO, MODE1/2352, MODE2/2352), the recorder adding
// sync, header and EDC/ECC where the host sent user data only, so every
// track of one BIN has one sector size and every cue reader finds them.
// Audio sent with its R-W sub-channel (CD+G) is stored with it, 2448 bytes
// a sector (CDG); then every audio track of the BIN is CDG (empty R-W where
// none came), keeping one sector size for the audio.
//
// The stream opens with the cue sheet and ends with the flush once every
// sector up to the lead-out is stored (those the recorder generates itself
// may be left out by the host); sectors sent before a cue sheet are
// appended as they came.
#pragma once

#include <vector>

#include "devices/image/CueBinStream.h"

namespace DrvLib {

class CueBinSessionAtOnce : public CueBinStream {
public:
    using CueBinStream::CueBinStream;

    // Checks the sheet (a lead-in first, the lead-out last, tracks 1-99 in
    // time order, main data forms that are known: 26h/00h otherwise) and
    // opens the stream.
    bool SendCueSheet(const CueSheet& sheet) override;
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool IsOpen() const override { return open_; }

protected:
    // The sectors the host still owes fail it with 2Ch/00h; else the
    // titles of the CD-Text packs go into the cue sheet and it is written.
    bool Finish() override;

private:
    // A stretch of the stream with one data form.
    struct Segment {
        int32_t start = 0;
        int32_t end = 0;  // exclusive
        uint8_t track = 0;
        uint8_t form = 0;        // main data form
        uint32_t hostBytes = 0;  // per sector, sub-channel included
    };

    const Segment* SegmentAt(int32_t lba) const;
    bool StoreSector(const Segment& segment, int32_t lba, const uint8_t* host);
    // Stores the sectors the recorder generates itself up to until; a sector
    // the host must send fails with the pair given (key 5).
    bool FillGeneratedSectors(const char* operation, int32_t until, uint8_t asc, uint8_t ascq);
    void CollectCDText(const uint8_t* sub);
    void TakeCDTextTitles();

    std::vector<Segment> segments_;
    int32_t binStart_ = 0;  // address of the BIN's first sector
    int32_t next_ = 0;      // address of the next sector stored
    int32_t leadOut_ = 0;
    bool open_ = false;
    bool audioSubchannel_ = false;  // audio sectors carry 96 bytes of sub-channel (CD+G)
    std::vector<uint8_t> cdTextPacks_;
};

}  // namespace DrvLib
