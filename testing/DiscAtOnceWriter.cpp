// DiscAtOnceWriter: session-at-once cue sheets and raw writing.
#include "testing/DiscAtOnceWriter.h"

#include "devices/cd/CueSheetEntry.h"
#include "testing/CdSectorCoder.h"
#include "testing/CdSubchannel.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace Testing {

namespace {

// Maps a cue sheet data form to the track mode kept on the medium: 00h and 01h give 0 (audio), 10h
// and 14h give 1, and 20h upwards gives 2, so 30h also counts as mode 2.
uint8_t DataModeOfForm(uint8_t form) { return form < 0x10 ? 0 : form < 0x20 ? 1 : 2; }

// Reads three consecutive BCD bytes (minute, second, frame). It does no checking itself: FinishRaw
// tests each byte with IsBcd before it calls this.
int32_t BcdMsfToLba(const uint8_t* msf)
{
    return CdSectorCoder::MsfToLba(static_cast<uint8_t>(CdSectorCoder::FromBcd(msf[0])),
                                   static_cast<uint8_t>(CdSectorCoder::FromBcd(msf[1])),
                                   static_cast<uint8_t>(CdSectorCoder::FromBcd(msf[2])));
}

// True when both nibbles are decimal digits. 99h passes, while A0h and AAh fail, which is how
// FinishRaw tells track numbers from the special lead-in pointers.
bool IsBcd(uint8_t v) { return (v >> 4) <= 9 && (v & 0x0F) <= 9; }

}  // namespace

// Drops the state of both write modes, since they share this object. With segments_ empty and
// rawStart_ at kNone, HasCueSheet and HasRawData both turn false.
void DiscAtOnceWriter::Reset()
{
    segments_.clear();
    isrcs_.clear();
    mcn_.clear();
    cdTextPacks_.clear();
    leadOut_ = next_ = 0;
    rawStart_ = rawNext_ = kNone;
}

// --- session at once ---

MmcResult DiscAtOnceWriter::LoadCueSheet(const uint8_t* data, size_t length, const EmulatedMedium& medium)
{
    // Comes before every check, so even a refused cue sheet discards the previous one and any raw
    // write in progress.
    Reset();
    const MediumTrack* invisible = medium.GetInvisibleTrack();
    if (medium.GetKind() != MediumKind::CdR && medium.GetKind() != MediumKind::CdRw)
        return Sense::kCannotWriteIncompatible;
    if (!invisible || medium.GetLastSessionState() != SessionState::Empty)
        return Sense::kSequenceError;
    if (length == 0 || length % 8 != 0)
        return Sense::kParameterListLength;
    struct Position {
        uint8_t ctl, track, index, form, sub;
        int32_t lba;
    };
    std::vector<Position> positions;
    std::string mcn;
    for (size_t i = 0; i < length; i += 8) {
        const uint8_t* e = data + i;
        // The low nibble is the ADR and selects the entry kind: 1 a position, 2 a piece of the
        // catalogue number, 3 half an ISRC. The high nibble is the control field.
        switch (e[0] & 0x0F) {
        case 1:
            // Cue sheet times are plain binary, unlike the BCD times in the raw Q frames, so the
            // limits are compared as decimal numbers.
            if (e[5] > 99 || e[6] > 59 || e[7] > 74)
                return Sense::kInvalidFieldInParameters;
            // Byte 3 holds two values: the low six bits are the main data form, the top two the
            // sub-channel form. 41h, for example, means form 01h with sub-channel form 1.
            positions.push_back({static_cast<uint8_t>(e[0] >> 4), e[1], e[2], static_cast<uint8_t>(e[3] & 0x3F),
                                 static_cast<uint8_t>(e[3] >> 6), CdSectorCoder::MsfToLba(e[5], e[6], e[7])});
            break;
        case 2:
            // The 13 digits span two entries: seven characters from the first, six from the
            // second.
            mcn.append(reinterpret_cast<const char*>(e + 1), mcn.empty() ? 7 : 6);
            break;
        case 3: {
            std::string half(reinterpret_cast<const char*>(e + 2), 6);
            // The halves are joined by track number in the order they arrive. FinishSession uses
            // the result only if it is exactly 12 characters long.
            auto it = std::find_if(isrcs_.begin(), isrcs_.end(), [e](const auto& p) { return p.first == e[1]; });
            if (it == isrcs_.end())
                isrcs_.emplace_back(e[1], half);
            else
                it->second += half;
            break;
        }
        default:
            return Sense::kInvalidFieldInParameters;
        }
    }
    // Lead-in first, lead-out (AAh, index 1) last, tracks and indexes rising.
    if (positions.size() < 3 || positions.front().track != 0 || positions.back().track != 0xAA ||
        positions.back().index != 1)
        return Sense::kInvalidFieldInParameters;
    // The lead-in and lead-out entries were checked above, so this loop skips both ends and
    // positions[i - 1] exists for each i. Equal addresses are allowed here; they give an empty
    // range that is left out of segments_ below.
    for (size_t i = 1; i + 1 < positions.size(); ++i) {
        const Position& p = positions[i];
        const Position& before = positions[i - 1];
        if (p.track == 0 || p.track > 99 || p.lba < before.lba)
            return Sense::kInvalidFieldInParameters;
        // Only two steps are legal: the next index of the same track, or the next track at index 0
        // or 1. After track 1 index 1 may come 1/2, 2/0 or 2/1, but not 1/3 or 3/1.
        if (before.track != 0 && !(p.track == before.track && p.index == before.index + 1) &&
            !(p.track == before.track + 1 && p.index <= 1))
            return Sense::kInvalidFieldInParameters;
        // The first entry after the lead-in must carry the number the medium expects next, so a
        // later session continues the numbering.
        if (before.track == 0 && (p.index > 1 || p.track != invisible->number))
            return Sense::kInvalidFieldInParameters;
    }
    if (positions.back().lba <= positions[positions.size() - 2].lba)
        return Sense::kInvalidFieldInParameters;
    // Each position becomes a segment that ends where the next position begins. The lead-out
    // supplies only the last end and gets no segment of its own.
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const Position& p = positions[i];
        int bytes = CueSheetEntry::MainDataBytes(p.form);
        if (bytes < 0 || p.sub == 2 || (p.track == 0 && bytes != 0))
            return Sense::kInvalidFieldInParameters;
        Segment s;
        s.start = p.lba;
        s.end = positions[i + 1].lba;
        s.control = p.ctl;
        s.track = p.track;
        s.index = p.index;
        s.mainForm = p.form;
        s.subForm = p.sub;
        // Sub-channel data adds 96 bytes behind the main data of each sector: a form with 2352
        // main bytes then takes 2448 from the host.
        s.hostBytes = static_cast<uint32_t>(bytes) + (p.sub != 0 ? 96 : 0);
        if (p.track == 0) {
            // The lead-in is written by the host only when it carries sub-channel data.
            if (s.hostBytes == 0)
                continue;
            // The lead-in's start comes from the medium, not from the cue sheet. Writing then
            // begins there instead of at the first program sector.
            s.start = medium.GetNextLeadIn();
        }
        if (s.end > s.start)
            segments_.push_back(s);
    }
    // The first track must begin (index 1) where the medium's next track begins.
    int32_t firstIndex1 = kNone;
    for (const Position& p : positions) {
        if (p.track != 0 && p.track != 0xAA && p.index == 1) {
            firstIndex1 = p.lba;
            break;
        }
    }
    // Only index 1 is compared with the medium's next track start; a pause in front of it may
    // begin earlier. Clearing segments_ makes HasCueSheet report that no sheet is loaded.
    if (segments_.empty() || firstIndex1 != invisible->start || positions.back().lba > medium.GetCapacity()) {
        segments_.clear();
        return Sense::kInvalidFieldInParameters;
    }
    mcn_ = mcn.size() >= 13 ? mcn.substr(0, 13) : std::string();
    leadOut_ = positions.back().lba;
    // This is the lead-in when the host supplies its sub-channel, otherwise the first program
    // segment.
    next_ = segments_.front().start;
    return std::nullopt;
}

// Finds the segment holding an address, with end exclusive, or null when no segment covers it. The
// pointer refers into segments_, so it is good only until Reset or the next cue sheet.
const DiscAtOnceWriter::Segment* DiscAtOnceWriter::SegmentAt(int32_t lba) const
{
    for (const Segment& s : segments_) {
        if (lba >= s.start && lba < s.end)
            return &s;
    }
    return nullptr;
}

// Gathers CD-Text from one lead-in sector's sub-channel. The packs wait in cdTextPacks_ until
// FinishSession has recorded the session.
void DiscAtOnceWriter::CollectCdText(const uint8_t* sub96)
{
    // Four packs of 24 six-bit symbols each; 18 bytes per pack.
    for (int pack = 0; pack < 4; ++pack) {
        std::vector<uint8_t> bytes(18);
        const uint8_t* symbols = sub96 + pack * 24;
        for (int group = 0; group < 6; ++group) {
            // Four six-bit symbols make 24 bits, thus three bytes. Symbols 20h, 0, 0, 0 give
            // 800000h, so the first byte of the pack is 80h.
            uint32_t bits = 0;
            for (int k = 0; k < 4; ++k)
                bits = bits << 6 | (symbols[group * 4 + k] & 0x3F);
            bytes[group * 3] = static_cast<uint8_t>(bits >> 16);
            bytes[group * 3 + 1] = static_cast<uint8_t>(bits >> 8);
            bytes[group * 3 + 2] = static_cast<uint8_t>(bits);
        }
        // The first byte is the pack type; anything outside 80h to 8Fh, such as an all-zero pack,
        // is not CD-Text and is skipped.
        if (bytes[0] < 0x80 || bytes[0] > 0x8F)
            continue;
        // The lead-in repeats the packs: keep the first cycle only.
        const bool seen = std::any_of(cdTextPacks_.begin(), cdTextPacks_.end(),
                                      [&bytes](const std::vector<uint8_t>& p) { return p == bytes; });
        if (!seen)
            cdTextPacks_.push_back(std::move(bytes));
    }
}

std::array<uint8_t, 96> DiscAtOnceWriter::ProgramSubchannel(const Segment& segment, int32_t lba,
                                                            const uint8_t* host) const
{
    // The track's time runs from its index 1 (counting down in its pause).
    int32_t start = lba;
    // Looks up index 1 of the same track, because relative time is measured from there. With index
    // 1 at 1150, sector 1100 in the pause and sector 1200 in the track both get relative time 50.
    for (const Segment& s : segments_) {
        if (s.track == segment.track && s.index == 1)
            start = s.start;
    }
    std::array<uint8_t, 96> raw{};
    const bool pause = segment.index == 0;
    CdSubchannel::Interleave(pause,
                             CdSubchannel::MakePosition(segment.control, segment.track, segment.index,
                                                        pause ? start - lba : lba - start, lba),
                             raw.data());
    // Bits 7 and 6 of each byte carry P and Q and stay as generated; the low six bits, R to W,
    // come from the host.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>((raw[i] & 0xC0) | (host[i] & 0x3F));
    return raw;
}

// Stores one sector of a cue sheet session. The host's data is the main part followed by the
// optional 96 sub-channel bytes; data may be null only if the segment asks for no host bytes.
void DiscAtOnceWriter::StoreSessionSector(EmulatedMedium& medium, const Segment& segment, int32_t lba,
                                          const uint8_t* data)
{
    const uint32_t mainBytes = segment.hostBytes - (segment.subForm != 0 ? 96 : 0);
    if (segment.subForm != 0) {
        const uint8_t* sub = data + mainBytes;
        if (segment.track == 0)
            CollectCdText(sub);
        else
            medium.Subchannel().Write(lba, ProgramSubchannel(segment, lba, sub).data());
    }
    // A lead-in sector contributes nothing but CD-Text, so no main channel is stored for it.
    if (segment.track == 0)
        return;
    uint8_t sector[CdSectorCoder::kRawSize] = {};
    static const uint8_t kZero[2336] = {};
    // Forms for which the host sends no main data are encoded from this zero block, which also
    // keeps a null data pointer from being read.
    const uint8_t* user = mainBytes ? data : kZero;
    switch (segment.mainForm) {
    case 0x00:
    case 0x11:
    case 0x21:
    case 0x31:
        // These forms bring the complete sector from the host, so it is copied without adding a
        // header or error correction.
        std::memcpy(sector, data, CdSectorCoder::kRawSize);
        break;
    case 0x01:
        // The sector stays all zero, which is digital silence in an audio track.
        break;
    case 0x10:
    case 0x14:
        CdSectorCoder::EncodeMode1(lba, user, sector);
        break;
    case 0x20:
        CdSectorCoder::EncodeMode2FromSubheader(lba, user, sector);
        break;
    default:  // 30h, 24h, 34h
        CdSectorCoder::EncodeMode2Formless(lba, user, sector);
        break;
    }
    medium.Sectors().Write(lba, sector);
}

// Accepts the next run of sectors. Address, range and length are all checked before the first
// sector is stored, so a refused write changes neither the medium nor next_.
MmcResult DiscAtOnceWriter::WriteSession(EmulatedMedium& medium, int32_t lba, uint32_t count, const uint8_t* data,
                                         size_t length)
{
    // A host may skip areas whose data the drive generates.
    int32_t expected = next_;
    // Hops from segment to segment, but only over those with no host bytes. Each hop moves
    // forward, so an address behind next_ never matches and ends in an error.
    while (lba != expected) {
        const Segment* s = SegmentAt(expected);
        if (!s || s->hostBytes != 0)
            return Sense::kInvalidWriteAddress;
        expected = s->end;
    }
    // The sum is made in 64 bits because a large count could overflow int32_t.
    if (static_cast<int64_t>(lba) + count > leadOut_)
        return Sense::kLbaOutOfRange;
    // One write may cross into a segment with another sector size, so the length is summed sector
    // by sector. Two sectors of 2352 and two of 2048 bytes need 8800.
    size_t needed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Segment* s = SegmentAt(lba + static_cast<int32_t>(i));
        if (!s)
            return Sense::kInvalidWriteAddress;
        needed += s->hostBytes;
    }
    if (needed != length)
        return Sense::kInvalidFieldInCdb;
    size_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const Segment* s = SegmentAt(at);
        StoreSessionSector(medium, *s, at, data + offset);
        offset += s->hostBytes;
    }
    next_ = lba + static_cast<int32_t>(count);
    return std::nullopt;
}

// Completes the generated sectors, turns the segments into tracks and records them. Every path
// ends in Reset, so after a failure a new cue sheet must be loaded.
MmcResult DiscAtOnceWriter::FinishSession(EmulatedMedium& medium, bool multiSession, uint8_t sessionFormat)
{
    // Whatever the drive generates at the end needs no host data.
    while (next_ < leadOut_) {
        // A segment that still waits for host data stops the filling; next_ then stays short of
        // the lead-out and the session is refused below.
        const Segment* s = SegmentAt(next_);
        if (!s || s->hostBytes != 0)
            break;
        for (int32_t lba = next_; lba < s->end; ++lba)
            StoreSessionSector(medium, *s, lba, nullptr);
        next_ = s->end;
    }
    if (next_ < leadOut_) {
        Reset();
        return Sense::kSequenceError;
    }
    std::vector<MediumTrack> tracks;
    for (const Segment& s : segments_) {
        if (s.track == 0)
            continue;
        // The cue sheet check keeps the segments of a track together, so comparing with the last
        // track is enough to notice a new one.
        if (tracks.empty() || tracks.back().number != s.track) {
            MediumTrack t;
            t.number = s.track;
            t.control = s.control;
            t.dataMode = DataModeOfForm(s.mainForm);
            t.start = s.start;
            tracks.push_back(t);
        }
        MediumTrack& t = tracks.back();
        // A pause from 1000 to 1150 gives start 1150 and pregap 150.
        if (s.index == 0) {
            t.start = s.end;
            t.pregap = s.end - s.start;
        } else if (s.index == 1) {
            // The mode is taken again from index 1, since the pause before it may use a different
            // form.
            t.start = s.start;
            t.dataMode = DataModeOfForm(s.mainForm);
        } else {
            t.indexes.push_back(s.start);
        }
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        // A track extends to the next track's index 1, so its size includes the pause that
        // precedes that track.
        int32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : leadOut_;
        tracks[i].size = end - tracks[i].start;
        for (const auto& [number, isrc] : isrcs_) {
            if (number == tracks[i].number && isrc.size() == 12)
                tracks[i].isrc = isrc;
        }
    }
    MmcResult result = medium.RecordSession(tracks, leadOut_, !multiSession);
    // An empty result means success. Catalogue number, disc type and CD-Text reach the medium only
    // when the session was really recorded.
    if (!result) {
        if (!mcn_.empty())
            medium.mcn = mcn_;
        medium.discType = sessionFormat;
        for (const std::vector<uint8_t>& pack : cdTextPacks_)
            medium.cdText.insert(medium.cdText.end(), pack.begin(), pack.end());
    }
    Reset();
    return result;
}

// --- raw ---

MmcResult DiscAtOnceWriter::WriteRaw(EmulatedMedium& medium, uint8_t blockType, int32_t lba, uint32_t count,
                                     const uint8_t* data, size_t length)
{
    // Type 0 is the bare sector, type 1 adds 16 bytes of P and Q, type 3 adds the full 96
    // sub-channel bytes. Type 2 is refused on the next line, before the size is used.
    const size_t size = blockType == 0 ? 2352 : blockType == 1 ? 2368 : 2448;
    if (blockType == 2)
        return Sense::kIllegalModeForTrack;
    if (medium.GetKind() != MediumKind::CdR && medium.GetKind() != MediumKind::CdRw)
        return Sense::kCannotWriteIncompatible;
    if (length != size * count)
        return Sense::kInvalidFieldInCdb;
    // The first raw write fixes the starting point: it needs an empty last session and must begin
    // exactly at the next lead-in.
    if (rawStart_ == kNone) {
        if (!medium.GetInvisibleTrack() || medium.GetLastSessionState() != SessionState::Empty)
            return Sense::kSequenceError;
        if (lba != medium.GetNextLeadIn())
            return Sense::kInvalidWriteAddress;
        rawStart_ = rawNext_ = lba;
    }
    // Raw writing allows no gaps; each write must continue where the last one ended.
    if (lba != rawNext_)
        return Sense::kInvalidWriteAddress;
    if (static_cast<int64_t>(lba) + count > medium.atip.lastLeadOutStart + 6750)
        return Sense::kLbaOutOfRange;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const uint8_t* in = data + i * size;
        uint8_t sector[CdSectorCoder::kRawSize];
        std::memcpy(sector, in, sizeof sector);
        if (CdSectorCoder::HasSync(sector)) {
            // Data sectors arrive scrambled; keep them as a reader sees them.
            uint8_t m = 0, s = 0, f = 0;
            CdSectorCoder::LbaToMsf(at, m, s, f);
            // A header that already shows this sector's own address means the data is not
            // scrambled. Otherwise scrambling it once more undoes the scrambling, as the operation
            // is its own inverse. Audio has no sync pattern and is left alone.
            if (sector[12] != CdSectorCoder::ToBcd(m) || sector[13] != CdSectorCoder::ToBcd(s) ||
                sector[14] != CdSectorCoder::ToBcd(f))
                CdSectorCoder::Scramble(sector);
        }
        medium.Sectors().Write(at, sector);
        if (blockType == 3) {
            medium.Subchannel().Write(at, in + 2352);
        } else if (blockType == 1) {
            QFrame q{};
            std::memcpy(q.data(), in + 2352, q.size());
            uint8_t raw[96];
            // The top bit of the last of the 16 bytes is P; the Q frame stands at their beginning.
            CdSubchannel::Interleave((in[2352 + 15] & 0x80) != 0, q, raw);
            medium.Subchannel().Write(at, raw);
        }
    }
    rawNext_ = lba + static_cast<int32_t>(count);
    return std::nullopt;
}

// Rebuilds the layout from the Q frames stored by WriteRaw. One pass over the written range
// collects lead-in entries per session and pauses, indexes and ISRCs per track; a second loop
// turns each session into tracks and records it.
MmcResult DiscAtOnceWriter::FinishRaw(EmulatedMedium& medium)
{
    struct SessionScan {
        // The map sorts by track number, so the entry after a track is the one whose start ends
        // it.
        std::map<int, std::pair<uint8_t, int32_t>> tracks;  // number -> control, start
        int32_t leadOut = 0;
        bool appendable = false;
        uint8_t discType = 0;
    };
    std::vector<SessionScan> sessions;
    // Per program track: where its index 0 and its indexes 2 and up begin,
    // and its ISRC. An index begins right after the last position frame of
    // the index before it: the frames between carry a catalogue number or
    // an ISRC. An ISRC frame belongs to the track of the position frames on
    // both sides of it (at a track's border it tells nothing).
    std::map<int, int32_t> pregapStarts;
    std::map<int, std::vector<int32_t>> indexStarts;
    std::map<int, std::string> isrcs;
    int lastTrack = -1, lastIndex = -1;
    // One before the first sector, so that the first position frame gets a begin address of
    // rawStart_.
    int32_t lastPosition = rawStart_ - 1;
    std::string pendingIsrc;
    std::string mcn;
    bool inLeadIn = false;
    for (int32_t lba = rawStart_; lba < rawNext_; ++lba) {
        uint8_t raw[96];
        if (!medium.Subchannel().Read(lba, raw))
            continue;
        QFrame q = CdSubchannel::ExtractQ(raw);
        if (!CdSubchannel::HasValidCrc(q))
            continue;
        const uint8_t adr = q[0] & 0x0F;
        const uint8_t control = q[0] >> 4;
        // Only the first catalogue number found is kept. Its 13 digits are packed two to a byte
        // from q[1], high nibble first, ending in the high nibble of q[7].
        if (adr == 2 && mcn.empty()) {
            for (int i = 0; i < 13; ++i)
                mcn += static_cast<char>('0' + ((q[1 + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F));
            continue;
        }
        if (adr == 3 && !inLeadIn && lastTrack > 0) {
            pendingIsrc = CdSubchannel::IsrcOf(q);
            continue;
        }
        if (adr != 1 && adr != 5)
            continue;
        // If position frames stand at 999 and 1001 with a catalogue number at 1000, an index first
        // seen at 1001 begins at 1000.
        const int32_t begins = lastPosition + 1;
        lastPosition = lba;
        // Lead-in and lead-out belong to no program track; forgetting the last one keeps an ISRC
        // from being carried into another session.
        if (q[1] == 0 || q[1] == 0xAA) {
            lastTrack = -1;
            pendingIsrc.clear();
        }
        if (q[1] == 0) {
            // Only the change into a lead-in opens a session. The repeated table of contents
            // frames that follow update the same entry.
            if (!inLeadIn)
                sessions.emplace_back();
            inLeadIn = true;
            SessionScan& s = sessions.back();
            const uint8_t point = q[2];
            // Pointer B0h marks the session as open for another, A0h carries the disc type and A2h
            // the lead-out time. Since IsBcd rejects values such as A1h, the last branch takes
            // real track numbers only.
            if (adr == 5 && point == 0xB0)
                s.appendable = true;
            else if (adr == 1 && point == 0xA0)
                s.discType = q[8];
            else if (adr == 1 && point == 0xA2 && IsBcd(q[7]) && IsBcd(q[8]) && IsBcd(q[9]))
                s.leadOut = BcdMsfToLba(&q[7]);
            else if (adr == 1 && IsBcd(point) && point != 0 && IsBcd(q[7]) && IsBcd(q[8]) && IsBcd(q[9]))
                s.tracks[static_cast<int>(CdSectorCoder::FromBcd(point))] = {control, BcdMsfToLba(&q[7])};
            continue;
        }
        inLeadIn = false;
        if (adr == 1 && q[1] != 0xAA && IsBcd(q[1]) && IsBcd(q[2])) {
            const int track = CdSectorCoder::FromBcd(q[1]);
            const int index = CdSectorCoder::FromBcd(q[2]);
            // The first index 0 frame sets the start of the pause. Higher indexes are noted only
            // when track or index changes, not for each frame.
            if (index == 0 && !pregapStarts.count(track))
                pregapStarts[track] = begins;
            else if (index >= 2 && (track != lastTrack || index != lastIndex))
                indexStarts[track].push_back(begins);
            // The ISRC is accepted only if the track is the same before and after it, and emplace
            // keeps the first one found for a track.
            if (!pendingIsrc.empty() && track == lastTrack)
                isrcs.emplace(track, pendingIsrc);
            pendingIsrc.clear();
            lastTrack = track;
            lastIndex = index;
        }
    }
    if (sessions.empty() || sessions.front().tracks.empty()) {
        Reset();
        return Sense::kSequenceError;
    }
    MmcResult result;
    // Sessions are recorded in the order they were written, and the first error ends the loop.
    for (size_t n = 0; n < sessions.size() && !result; ++n) {
        const SessionScan& s = sessions[n];
        std::vector<MediumTrack> tracks;
        for (auto it = s.tracks.begin(); it != s.tracks.end(); ++it) {
            MediumTrack t;
            t.number = it->first;
            t.control = it->second.first;
            t.start = it->second.second;
            auto next = std::next(it);
            // The last track ends at the session's lead-out, the others at the start of the next
            // track.
            t.size = (next != s.tracks.end() ? next->second.second : s.leadOut) - t.start;
            if (pregapStarts.count(t.number) && pregapStarts[t.number] < t.start)
                t.pregap = t.start - pregapStarts[t.number];
            t.indexes = indexStarts[t.number];
            if (isrcs.count(t.number) != 0)
                t.isrc = isrcs[t.number];
            uint8_t sector[CdSectorCoder::kRawSize];
            const int mode = medium.Sectors().Read(t.start, sector) ? CdSectorCoder::GetMode(sector) : -1;
            // Control bit 2 marks a data track. Its mode is read from the first sector, and
            // anything other than 2, an unreadable sector included, counts as mode 1.
            t.dataMode = (t.control & 0x04) ? static_cast<uint8_t>(mode == 2 ? 2 : 1) : 0;
            // Catches a lead-out that was never found, since it stays 0, and start times that do
            // not rise with the track numbers.
            if (t.size <= 0) {
                Reset();
                return Sense::kSequenceError;
            }
            tracks.push_back(t);
        }
        if (!medium.GetInvisibleTrack())
            break;
        // A lead-in without the B0h pointer is recorded as the last session of the disc.
        result = medium.RecordSession(tracks, s.leadOut, !s.appendable);
        medium.discType = s.discType;
    }
    if (!mcn.empty())
        medium.mcn = mcn;
    Reset();
    return result;
}

}  // namespace Testing
