// SAOJob: writes one CD session at once (write type 2, MMC SEND CUE SHEET):
// the recorder gets the session's cue sheet first and then one uninterrupted
// stream of sectors from the first pregap on; it writes lead-in, program area
// and lead-out in one pass, the lead-out when its cache is flushed.
//
// A test write sends the real stream with the page's test-write bit set; on a
// medium or recorder without test writing the job refuses with
// Result::NotSupported (143) before it changes anything. A session-at-once
// stream cannot be interrupted and resumed, so a refused packet ends the job
// at once.
//
// Result codes: Result::DiscNotWritable (21) the disc can take no session,
// Result::NotSupported (143) no test writing, Result::SendCueSheetFailed (156)
// the recorder refused the cue sheet,
// Result::SenseEraseDiscBeforeWriting (456) the last session is closed,
// Result::AbortedByUser (138) aborted, Result::DeviceBusy (141) the recorder
// stayed busy, the sense-derived code of a failed page, speed, lead-in query
// or packet.
#pragma once

#include <cstdint>

#include "devices/cd/CueSheet.h"
#include "engine/write/WriteTaskBase.h"

namespace Projects {

class SAOJob : public WriteTaskBase {
public:
    // Takes the cacher over.
    SAOJob(const CueSheet& sheet, ICacher* cacher, const WriteParams& params, CallBacks* sink);

    // The write address of the stream: the lead-in start when the lead-in
    // carries host data (CD-Text), else the first track's first entry - 150;
    // -150 for a sheet without a track entry. Throws as Prepare does.
    std::int32_t StartAddress();
    // Disc type of the session (the lead-in's A0 point): 20h when a track
    // holds CD-ROM XA sectors, else 00h.
    static std::uint8_t SessionFormatOf(const CueSheet& sheet);

protected:
    void Prepare() override;
    bool WritePacket(CacheBlock& block, std::uint32_t& count) override;
    bool Finish() override;
    bool Done() override;
    void BeginBurn(const CacheBlock&) override {}

private:
    // Mode page 05h for session at once; false when it could not be read or
    // written. *testKept: the recorder kept the test-write bit.
    bool SetWriteParams(bool testWrite, bool underrunProtection, bool multisession, std::uint8_t sessionFormat,
                        bool* testKept);

    CueSheet sheet_;
};

}  // namespace Projects
