// EmulatedMedium: the state of one disc in the emulated recorder: its kind,
// sessions and tracks, next writable addresses, reservations, formatting,
// and the recorded sectors (a sparse store; CD sectors are kept raw, 2352
// bytes, with an optional 96-byte raw P-W sub-channel).
//
// Layout rules the emulator follows (MMC-6 4.5 for CD, 4.8-4.12 for DVD/BD):
//  - a blank sequential medium has one empty session with the invisible
//    track 1 at address 0, whose next writable address is its start;
//  - CD track-at-once: closing a track adds 2 run-out blocks to it, and the
//    next track starts after a 150-block pregap; the run-out of a track ends
//    at the last possible start of the lead-out (the capacity) at the
//    latest, where closing the session puts the lead-out; a session whose
//    last track leaves no room for another stays open until it is closed;
//  - DVD/BD tracks start on 16/32-block boundaries;
//  - closing a session leaves a gap before the next one: a CD's lead-out
//    (6750 blocks after the first session, 2250 after later ones), lead-in
//    (4500) and pregap (150); a DVD±R border of kDvdBorderBlocks; none on BD-R.
#pragma once

#include "testing/MediumProfile.h"
#include "testing/ScsiReply.h"
#include "testing/SparseSectorStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Testing {

enum class DiscStatus : uint8_t { Empty = 0, Incomplete = 1, Complete = 2, Other = 3 };
enum class SessionState : uint8_t { Empty = 0, Incomplete = 1, Complete = 3 };

struct MediumTrack {
    int number = 1;
    int session = 1;
    int32_t start = 0;
    int32_t size = 0;          // blocks (the invisible track: up to the end of the medium)
    int32_t nextWritable = 0;  // where the next write into this track must start
    bool invisible = false;    // the blank track after the last one
    bool reserved = false;     // size fixed by RESERVE TRACK
    bool closed = false;
    uint8_t control = 4;           // CD Q control nibble: bit 2 data, bit 1 copy permitted
    uint8_t dataMode = 1;          // 1 Mode 1 (and every non-CD data track), 2 Mode 2, 0 audio
    int32_t pregap = 0;            // CD: blocks of index 0 before start
    std::vector<int32_t> indexes;  // CD: starts of index 2 and up
    std::string isrc;

    bool IsRecorded() const { return nextWritable > start || (closed && !invisible); }
    int32_t End() const { return start + size; }
};

struct MediumSession {
    int number = 1;
    bool closed = false;
    int32_t leadOutStart = 0;  // valid when closed
    int32_t leadOutLength = 0;
};

// CD identity as the ATIP gives it (MMC-6 6.26.3.6).
struct AtipInfo {
    int32_t leadInStart = -11625;       // 97:27:00
    int32_t lastLeadOutStart = 359849;  // 79:59:74
    uint8_t referenceSpeed = 5;         // A1 speed index (0-12)
    uint8_t discSubType = 0;
};

class EmulatedMedium {
public:
    static constexpr int32_t kDvdBorderBlocks = 8192;

    // capacity 0: the profile's default.
    explicit EmulatedMedium(MediumKind kind, uint32_t capacity = 0);

    MediumKind GetKind() const { return kind_; }
    const MediumProfile& GetProfile() const { return MediumProfile::Get(kind_); }
    void SetKind(MediumKind kind) { kind_ = kind; }
    bool IsCd() const { return GetProfile().IsCd(); }
    int32_t GetCapacity() const { return capacity_; }

    // --- layout ---
    const std::vector<MediumTrack>& GetTracks() const { return tracks_; }
    const std::vector<MediumSession>& GetSessions() const { return sessions_; }
    const MediumTrack* FindTrack(int number) const;
    const MediumTrack* FindTrackAt(int32_t lba) const;
    const MediumTrack* GetInvisibleTrack() const;
    DiscStatus GetDiscStatus() const;
    SessionState GetLastSessionState() const;
    bool IsFormatted() const { return formatted_; }
    uint8_t GetBackgroundFormatState() const { return backgroundFormat_; }
    // One past the last recorded block of the program area (0 when blank).
    int32_t GetRecordedEnd() const;
    // First track number of a session (0 when none).
    int GetFirstTrackOf(int session) const;
    int GetLastTrackOf(int session) const;
    // CD: where the lead-in of the open session starts; -1 when none is open.
    int32_t GetNextLeadIn() const;

    // --- writing ---
    // Checks a write of count blocks at lba; on success the caller stores
    // the sectors and calls CommitWrite.
    MmcResult CheckWrite(int32_t lba, uint32_t count) const;
    // CD: control nibble and data mode of what was written.
    void CommitWrite(int32_t lba, uint32_t count, uint8_t control = 4, uint8_t dataMode = 1);
    MmcResult ReserveTrack(uint32_t size);
    MmcResult ReserveTrackUpTo(int32_t address);
    // number 0xFF (or the invisible track's number): the open track.
    MmcResult CloseTrack(int number);
    // finalize: no further session may follow.
    MmcResult CloseSession(bool finalize);
    // CLOSE TRACK/SESSION close function 0: a quick stop of the
    // background format of a DVD+RW; a format still running is left stopped
    // and incomplete. Other media refuse the function.
    MmcResult StopBackgroundFormat();
    // Records a whole session at once (disc-at-once): tracks replace the
    // empty last session, which ends with a lead-out at leadOutStart.
    MmcResult RecordSession(std::vector<MediumTrack> tracks, int32_t leadOutStart, bool finalize);
    // MMC BLANK types 0, 1 (whole disc), 5 (reopen the last session), 6 (erase it).
    MmcResult Blank(uint8_t type);
    // MMC FORMAT UNIT format type and sub-type (MMC-6 6.5.4).
    MmcResult Format(uint8_t formatType, uint8_t subType, uint32_t blocks);

    // --- data ---
    SparseSectorStore& Sectors() { return sectors_; }
    const SparseSectorStore& Sectors() const { return sectors_; }
    SparseSectorStore& Subchannel() { return subchannel_; }
    const SparseSectorStore& Subchannel() const { return subchannel_; }
    // Reads a stored sector, or from the loaded image; false when neither has it.
    bool ReadSector(int32_t lba, uint8_t* out) const;
    // A loaded image answers sectors the store does not have.
    using Backing = std::function<bool(int32_t lba, uint8_t* out)>;
    void SetBacking(Backing backing) { backing_ = std::move(backing); }
    // Replaces the layout by a closed disc (images loaded as read-only media).
    void SetClosedLayout(std::vector<MediumTrack> tracks, std::vector<MediumSession> sessions);

    // --- CD and disc identity ---
    AtipInfo atip;
    std::string mcn;                      // 13 digits or empty
    uint8_t discType = 0x00;              // READ DISC INFORMATION byte 8 (CD: 00h, 10h, 20h)
    bool mountRainier = false;            // formatted for Mount Rainier (MountRainierDisc.h)
    std::vector<uint8_t> cdText;          // 18-byte packs read back with READ TOC format 5
    std::string manufacturer = "QLNEMU";  // DVD/BD media identifier
    std::string mediumType = "R01";
    uint8_t mediumRevision = 1;

private:
    MediumTrack& Invisible();
    void StartFresh();
    void OpenNextSession(int32_t after, bool firstSession);
    int32_t Align(int32_t lba) const;
    int32_t SessionGap(bool firstSession) const;
    int32_t LeadOutLength(bool firstSession) const;
    MmcResult CheckRandomWrite(int32_t lba, uint32_t count) const;

    MediumKind kind_;
    int32_t capacity_;
    std::vector<MediumTrack> tracks_;
    std::vector<MediumSession> sessions_;
    bool formatted_ = false;
    uint8_t backgroundFormat_ = 0;
    SparseSectorStore sectors_;
    SparseSectorStore subchannel_;
    Backing backing_;
};

}  // namespace Testing
