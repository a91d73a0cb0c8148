// RAWDAOTask: writes a whole CD, one or more sessions from the first lead-in
// to the last lead-out, in raw mode (write type 3, data block type 3: 2352
// bytes of main channel and 96 bytes of raw P-W sub-channel per sector). The
// task composes every sector itself: the main channel from the host data of
// each cue entry (sync, header, sub-header, EDC/ECC and ECMA-130 scrambling
// where the host leaves them out) and the sub-channel (the lead-in's table of
// contents, the program area's Q channel with position, catalogue number and
// ISRC frames, the P flag of the pauses).
//
// Sessions are lists of raw cue entries in time order: the lead-in (track 0),
// the track and index entries, the lead-out (track AAh); catalogue number
// (ADR 2) and ISRC (ADR 3) entry pairs anywhere among them.
//
// A test write sends the real stream with the page's test-write bit set; on a
// medium or recorder without test writing the task refuses with
// Result::NotSupported (143) before it changes anything.
//
// Result codes: Result::SenseEraseDiscBeforeWriting (456) the disc has no room
// for a session, Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod (459)
// the disc already holds a session, Result::DiscNotWritable (21) no valid
// lead-in, Result::NotSupported (143) no test writing,
// Result::DeviceBusy (141) the recorder stayed busy,
// Result::AbortedByUser (138) aborted, Result::GeneralError (4) host data that
// do not fit the cue entries (a sector size other than the entry's, more data
// than the entries describe, or data that end before the lead-out), the
// sense-derived code of a failed page, speed, lead-in query or packet.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devices/cd/CueSheet.h"
#include "devices/cd/MSF.h"
#include "devices/cd/RawCueEntry.h"
#include "formats/cd/SectorForms.h"
#include "engine/write/WriteTaskBase.h"

namespace Projects {

class RAWDAOTask : public WriteTaskBase {
public:
    using Session = std::vector<RawCueEntry>;
    static constexpr std::uint32_t kRawSectorSize = DrvLib::CdSector::kWithSubchannelBytes;
    static constexpr std::uint32_t kPacketSectors = 26;

    // Takes the cacher over.
    RAWDAOTask(std::vector<Session> sessions, ICacher* cacher, const WriteParams& params, CallBacks* sink);

    // The host parts and the parts composed anew of a cue entry's data form
    // (bits 0-5 of byte 3); a sub-channel form adds packed P-W to the host
    // parts. Entries other than position entries get none.
    static RawCueEntry EntryFromCueSheet(const CueSheetEntry& entry);

protected:
    void Prepare() override;
    bool WritePacket(CacheBlock& block, std::uint32_t& count) override;
    bool Finish() override;
    bool Done() override;
    void BeginBurn(const CacheBlock& first) override;

private:
    struct SessionInfo {
        KString mcn;
        std::vector<KString> isrcs;  // by track number
    };

    void PrepareSessions();
    bool SetRawWriteParams(bool underrunProtection, bool* testKept);
    void ResetWriteParams();

    const RawCueEntry& Current() const { return sessions_[session_][entry_]; }
    bool InLastLeadOut() const;
    // Host bytes a sector of the current entry takes (0: none).
    std::uint32_t HostBytes() const;
    // Composes the sector of the current position into slot.
    void ComposeSector(const std::uint8_t* host, std::uint32_t slot);
    void AdvanceTime();
    void LoadISRC();
    void LeadInSubchannel(std::uint8_t* sector, std::uint32_t kept);
    void ProgramSubchannel(std::uint8_t* sector, std::uint32_t kept, bool pause);
    void MakeQ(std::uint8_t* sector, bool pause, bool clear);
    // Composes and writes up to one packet: host sectors from data (count
    // of them, of sectorSize bytes) while the entries take host data;
    // entries without host data only up to the last lead-out unless
    // leadOut. *consumed: host sectors used. False with the error code set.
    bool SendPacket(const std::uint8_t* data, std::uint32_t count, std::uint32_t sectorSize, bool leadOut,
                    std::uint32_t* consumed);
    void WriteLeadOut();
    bool Mismatch(const char* what);

    std::vector<Session> sessions_;
    std::vector<SessionInfo> infos_;
    std::size_t session_ = 0;
    std::size_t entry_ = 0;
    MSF absolute_;
    MSF relative_;
    MSF leadInStart_;
    std::vector<std::vector<std::uint8_t>> leadInQ_;
    std::vector<std::array<std::uint8_t, 12>> catalogQ_;
    std::array<std::uint8_t, 10> isrcQ_{};
    std::vector<std::uint8_t> packet_;
};

}  // namespace Projects
