// EmulatedMedium: sessions, tracks and the recording rules of one disc.
#include "testing/EmulatedMedium.h"

#include <algorithm>

namespace Testing {

namespace {

// CD gap lengths, in blocks. SessionGap adds the lead-out, lead-in and pregap together, while the
// run-out is added to a track when CloseTrack closes it.
constexpr int32_t kCdRunOut = 2;
constexpr int32_t kCdPregap = 150;
constexpr int32_t kCdLeadIn = 4500;
constexpr int32_t kCdFirstLeadOut = 6750;
constexpr int32_t kCdLaterLeadOut = 2250;

}  // namespace

// A capacity of 0 takes the default of the profile. kind_ and capacity_ have to be set before the
// body runs, because StartFresh derives the first track from both.
EmulatedMedium::EmulatedMedium(MediumKind kind, uint32_t capacity)
    : kind_(kind), capacity_(static_cast<int32_t>(capacity ? capacity : MediumProfile::Get(kind).capacity)),
      sectors_(MediumProfile::Get(kind).IsCd() ? 2352 : 2048), subchannel_(96)
{
    // The ATIP limit follows the real capacity, so a CD made smaller than the default does not
    // announce a lead-out beyond its own end.
    if (GetProfile().IsCd())
        atip.lastLeadOutStart = capacity_;
    StartFresh();
}

// Puts layout, stored sectors and format state back to what a new medium of the current kind_ has.
// The result depends on the profile of kind_, so a caller that changes the kind must do so before
// calling this.
void EmulatedMedium::StartFresh()
{
    sectors_.Clear();
    subchannel_.Clear();
    cdText.clear();
    tracks_.clear();
    sessions_.assign(1, MediumSession{});
    backgroundFormat_ = 0;
    MediumTrack track;
    track.size = capacity_;
    switch (GetProfile().recording) {
    case Recording::Sequential:
        formatted_ = false;
        // The whole disc is one invisible track whose start and next writable address are both 0,
        // so the first write has to begin at block 0.
        track.invisible = true;
        tracks_.push_back(track);
        break;
    case Recording::Random:
        // Kinds that need formatting start unformatted, which makes CheckRandomWrite refuse writes
        // until Format has run. The single closed track covers the whole capacity, and the
        // lead-out sits right behind it.
        formatted_ = !GetProfile().needsFormat;
        track.closed = true;
        tracks_.push_back(track);
        sessions_[0].closed = true;
        sessions_[0].leadOutStart = capacity_;
        break;
    case Recording::ReadOnly:
        // No track is created here; a read-only disc gets its tracks from SetClosedLayout.
        formatted_ = true;
        sessions_[0].closed = true;
        break;
    }
}

// --- layout ---

const MediumTrack* EmulatedMedium::FindTrack(int number) const
{
    for (const MediumTrack& t : tracks_) {
        if (t.number == number)
            return &t;
    }
    return nullptr;
}

const MediumTrack* EmulatedMedium::FindTrackAt(int32_t lba) const
{
    // A pregap (index 0) belongs to the track it leads into.
    for (const MediumTrack& t : tracks_) {
        // All pregaps are searched before any track body, so a pregap wins where the previous
        // track covers the same blocks. With track 2 at 1000 and a pregap of 150, block 900 gives
        // track 2 even if track 1 runs up to 1000.
        if (lba >= t.start - t.pregap && lba < t.start)
            return &t;
    }
    for (const MediumTrack& t : tracks_) {
        if (lba >= t.start && lba < t.End())
            return &t;
    }
    return nullptr;
}

const MediumTrack* EmulatedMedium::GetInvisibleTrack() const
{
    // Looking at the last track is enough, because the invisible track is appended behind the
    // others and loses its flag before another one follows it.
    return !tracks_.empty() && tracks_.back().invisible ? &tracks_.back() : nullptr;
}

// Precondition: GetInvisibleTrack() is not null. There is no check here, and on an empty tracks_
// the call to back() would be undefined.
MediumTrack& EmulatedMedium::Invisible() { return tracks_.back(); }

DiscStatus EmulatedMedium::GetDiscStatus() const
{
    switch (GetProfile().recording) {
    case Recording::ReadOnly:
        return DiscStatus::Complete;
    case Recording::Random:
        if (kind_ == MediumKind::DvdRam)
            return DiscStatus::Other;
        return formatted_ ? DiscStatus::Complete : DiscStatus::Empty;
    case Recording::Sequential:
        break;
    }
    const MediumTrack* invisible = GetInvisibleTrack();
    // A session whose last track left no room for another stays open until
    // it is closed.
    if (!invisible)
        return sessions_.back().closed ? DiscStatus::Complete : DiscStatus::Incomplete;
    // Empty needs a single untouched track. Reserving a track usually leaves a second one behind
    // it, so a disc with a reservation and no data already counts as Incomplete.
    if (tracks_.size() == 1 && sessions_.size() == 1 && !invisible->IsRecorded())
        return DiscStatus::Empty;
    return DiscStatus::Incomplete;
}

SessionState EmulatedMedium::GetLastSessionState() const
{
    DiscStatus status = GetDiscStatus();
    if (status == DiscStatus::Complete || status == DiscStatus::Other)
        return SessionState::Complete;
    if (status == DiscStatus::Empty)
        return SessionState::Empty;
    // Earlier sessions are skipped, so a disc with a closed session followed by an untouched one
    // gives Empty here while GetDiscStatus says Incomplete. A reservation makes the session
    // Incomplete even without data.
    int last = sessions_.back().number;
    for (const MediumTrack& t : tracks_) {
        if (t.session == last && (t.IsRecorded() || t.reserved))
            return SessionState::Incomplete;
    }
    return SessionState::Empty;
}

int32_t EmulatedMedium::GetRecordedEnd() const
{
    // Random media have no next writable address to go by, so the end comes from the highest
    // sector in the store, held at 0 or above.
    if (GetProfile().recording == Recording::Random)
        return static_cast<int32_t>(std::max<int64_t>(sectors_.GetHighestWritten() + 1, 0));
    int32_t end = 0;
    for (const MediumTrack& t : tracks_) {
        // The size of the invisible track reaches to the end of the medium and says nothing about
        // recording, so its next writable address counts instead. An untouched one adds 0, even
        // when it starts far into the disc.
        if (t.invisible)
            end = std::max(end, t.nextWritable > t.start ? t.nextWritable : 0);
        else
            end = std::max(end, t.End());
    }
    return end;
}

// Tracks are kept in ascending order, so the first match has the lowest number. Numbering starts
// at 1, which leaves 0 free to mean none.
int EmulatedMedium::GetFirstTrackOf(int session) const
{
    for (const MediumTrack& t : tracks_) {
        if (t.session == session)
            return t.number;
    }
    return 0;
}

int EmulatedMedium::GetLastTrackOf(int session) const
{
    int last = 0;
    for (const MediumTrack& t : tracks_) {
        if (t.session == session)
            last = t.number;
    }
    return last;
}

int32_t EmulatedMedium::GetNextLeadIn() const
{
    if (GetProfile().recording != Recording::Sequential || sessions_.back().closed)
        return -1;
    // The first lead-in lies before block 0, so its address comes from the ATIP and is negative.
    // With the default of -11625 it stays distinct from the -1 that means no open session.
    if (sessions_.size() == 1)
        return atip.leadInStart;
    // A later lead-in begins where the lead-out of the session before it ends: a first lead-out at
    // 10000 with 6750 blocks gives 16750.
    const MediumSession& previous = sessions_[sessions_.size() - 2];
    return previous.leadOutStart + previous.leadOutLength;
}

int32_t EmulatedMedium::Align(int32_t lba) const
{
    int32_t unit = static_cast<int32_t>(GetProfile().trackAlignment);
    // Rounds up to the next multiple of the unit and leaves exact multiples alone. With a unit of
    // 16, 17 becomes 32 and 32 stays 32. The formula relies on lba not being negative.
    return (lba + unit - 1) / unit * unit;
}

int32_t EmulatedMedium::LeadOutLength(bool firstSession) const
{
    if (IsCd())
        return firstSession ? kCdFirstLeadOut : kCdLaterLeadOut;
    return GetProfile().IsDvd() ? kDvdBorderBlocks : 0;
}

int32_t EmulatedMedium::SessionGap(bool firstSession) const
{
    // On a CD this gives 6750 + 4500 + 150 = 11400 blocks after the first session and 2250 + 4500
    // + 150 = 6900 after later ones.
    return LeadOutLength(firstSession) + (IsCd() ? kCdLeadIn + kCdPregap : 0);
}

// Appends an empty session with its invisible track behind a session that has just been closed;
// after is the start of that session's lead-out. A CD lead-out at 10000 after session 1 puts the
// next track at 21400, before alignment. Both vectors may grow here, so references into them do
// not survive the call.
void EmulatedMedium::OpenNextSession(int32_t after, bool firstSession)
{
    int32_t start = Align(after + SessionGap(firstSession));
    // Without a new session the last one stays closed and there is no invisible track, which is
    // what GetDiscStatus reports as Complete.
    if (start >= capacity_)
        return;  // no room: the disc stays closed
    MediumSession session;
    session.number = sessions_.back().number + 1;
    sessions_.push_back(session);
    MediumTrack track;
    // Track numbers run on across sessions and do not restart at 1.
    track.number = tracks_.empty() ? 1 : tracks_.back().number + 1;
    track.session = session.number;
    track.start = track.nextWritable = start;
    track.size = capacity_ - start;
    track.invisible = true;
    tracks_.push_back(track);
}

// --- writing ---

MmcResult EmulatedMedium::CheckRandomWrite(int32_t lba, uint32_t count) const
{
    if (GetProfile().needsFormat && !formatted_)
        return Sense::kMediumNotFormatted;
    // The sum is taken in 64 bits, so a large count cannot wrap around and pass as a small end
    // address. A write that ends exactly at the capacity is accepted.
    if (lba < 0 || static_cast<int64_t>(lba) + count > capacity_)
        return Sense::kLbaOutOfRange;
    // Restricted overwrite takes whole groups of 16 blocks: 16 blocks at 32 pass, while 16 blocks
    // at 40 or 8 blocks at 32 are refused.
    if (kind_ == MediumKind::DvdRwRestricted && (lba % 16 != 0 || count % 16 != 0))
        return Sense::kInvalidWriteAddress;
    if (kind_ == MediumKind::BdRRandom) {
        // A block of this kind can be recorded once, so a single written block in the range
        // refuses the whole write.
        for (uint32_t i = 0; i < count; ++i) {
            if (sectors_.IsWritten(lba + static_cast<int32_t>(i)))
                return Sense::kInvalidWriteAddress;
        }
    }
    return std::nullopt;
}

// Judges a write without changing anything; CommitWrite moves the next writable address
// afterwards. A sequential write has to start exactly at the next writable address of an open
// track, except for the overwrite allowed on BdRPow.
MmcResult EmulatedMedium::CheckWrite(int32_t lba, uint32_t count) const
{
    switch (GetProfile().recording) {
    case Recording::ReadOnly:
        return Sense::kCannotWriteIncompatible;
    case Recording::Random:
        return CheckRandomWrite(lba, count);
    case Recording::Sequential:
        break;
    }
    const int64_t end = static_cast<int64_t>(lba) + count;
    for (const MediumTrack& t : tracks_) {
        const bool open = !t.closed;
        // A track recorded to its end takes nothing more: its next writable
        // address is the next track's start. A CD track written track at
        // once keeps room for its run-out, which ends at the last possible
        // start of the lead-out at the latest.
        const int32_t room = t.invisible && IsCd() ? t.End() - kCdRunOut : t.End();
        // On a CD with capacity 1000 whose invisible track is being written, a write may end at
        // 998 at the latest, and the two run-out blocks then fill it to 1000. A write that does
        // not fit gives a different sense for the invisible track than for a reserved one.
        if (open && lba == t.nextWritable && t.nextWritable < t.End())
            return end <= room ? MmcResult() : (t.invisible ? Sense::kLbaOutOfRange : Sense::kEndOfUserArea);
        // Pseudo-overwrite: recorded blocks of a track may be written again.
        if (kind_ == MediumKind::BdRPow && lba >= t.start) {
            // In an open track an overwrite has to start in recorded blocks but may run past them:
            // with blocks 0 to 63 recorded, 64 blocks at 32 are accepted and CommitWrite then
            // moves the next writable address to 96. In a closed track it must end within the
            // track.
            int32_t recordedEnd = open ? t.nextWritable : t.End();
            if (lba < recordedEnd && end <= (open ? t.End() : recordedEnd))
                return std::nullopt;
        }
    }
    // No track accepted the address. One outside the disc is told apart from one that is on the
    // disc but not writable now.
    if (lba < 0 || lba >= capacity_)
        return Sense::kLbaOutOfRange;
    return Sense::kInvalidWriteAddress;
}

// Must follow a successful CheckWrite, since it checks nothing again. An overwrite inside a closed
// track finds no open track here and leaves the layout as it is.
void EmulatedMedium::CommitWrite(int32_t lba, uint32_t count, uint8_t control, uint8_t dataMode)
{
    if (GetProfile().recording != Recording::Sequential)
        return;
    for (MediumTrack& t : tracks_) {
        if (t.closed || lba < t.start || lba >= t.End())
            continue;
        // The first write into a track decides its control nibble and data mode. This has to be
        // tested before nextWritable moves, because equality with start is the sign that nothing
        // was written yet.
        if (t.nextWritable == t.start) {
            t.control = control;
            t.dataMode = dataMode;
        }
        // The maximum keeps an overwrite from moving the address back: rewriting blocks 0 to 31 of
        // a track recorded up to 64 leaves it at 64.
        t.nextWritable = std::max<int32_t>(t.nextWritable, lba + static_cast<int32_t>(count));
        return;
    }
}

// Turns a size into the address where the following track would start and leaves the reservation
// itself to ReserveTrackUpTo.
MmcResult EmulatedMedium::ReserveTrack(uint32_t size)
{
    if (size == 0)
        return Sense::kInvalidFieldInCdb;
    const MediumTrack* invisible = GetInvisibleTrack();
    if (!invisible)
        return GetProfile().recording == Recording::Sequential ? Sense::kNoMoreReservations
                                                               : Sense::kCannotWriteIncompatible;
    int64_t unit = GetProfile().trackAlignment;
    // Rounded up in 64 bits, so a size near the 32-bit limit fails the capacity test instead of
    // wrapping. With a unit of 16, 1000 blocks become 1008.
    int64_t aligned = (static_cast<int64_t>(size) + unit - 1) / unit * unit;
    if (invisible->start + aligned > capacity_)
        return Sense::kLbaOutOfRange;
    // ReserveTrackUpTo takes the CD pregap off again, so the track keeps the rounded size. From
    // start 0, 1000 blocks give address 1150 and a track that ends at 1000.
    return ReserveTrackUpTo(static_cast<int32_t>(invisible->start + aligned + (IsCd() ? kCdPregap : 0)));
}

// address is the start of the track after the reserved one, not the end of the reserved one; on a
// CD the 150 blocks of pregap lie between them. The invisible track becomes the reserved one, and
// a new invisible track takes the rest.
MmcResult EmulatedMedium::ReserveTrackUpTo(int32_t address)
{
    if (GetProfile().recording != Recording::Sequential)
        return Sense::kCannotWriteIncompatible;
    if (!GetInvisibleTrack())
        return Sense::kNoMoreReservations;
    MediumTrack& track = Invisible();
    if (track.IsRecorded())
        return Sense::kSequenceError;
    int32_t end = IsCd() ? address - kCdPregap : address;
    // The reserved track must keep at least one block. On a CD with the track at 0, address 150
    // would leave none and is refused, while 151 leaves one. Addresses off the alignment are
    // refused, not rounded.
    if (address <= track.start || end <= track.start || address > capacity_ || Align(address) != address)
        return Sense::kInvalidFieldInCdb;
    track.invisible = false;
    track.reserved = true;
    track.size = end - track.start;
    MediumTrack next;
    next.number = track.number + 1;
    next.session = track.session;
    next.start = next.nextWritable = address;
    next.size = capacity_ - address;
    next.invisible = true;
    // An address equal to the capacity leaves no room for another track, so no invisible one
    // follows. push_back may move the elements, so the reference track must not be used after it.
    if (address < capacity_)
        tracks_.push_back(next);
    return std::nullopt;
}

// Closes a reserved track at its fixed size, or cuts the invisible track to what was recorded and
// opens a new one behind it. The session itself stays open.
MmcResult EmulatedMedium::CloseTrack(int number)
{
    if (GetProfile().recording == Recording::ReadOnly)
        return Sense::kCannotWriteIncompatible;
    if (GetProfile().recording == Recording::Random)
        return std::nullopt;
    MediumTrack* target = nullptr;
    for (MediumTrack& t : tracks_) {
        if (t.number == number || (number == 0xFF && t.invisible))
            target = &t;
    }
    if (!target)
        return Sense::kInvalidFieldInCdb;
    // Closing a closed track, or an invisible one without data, succeeds and changes nothing.
    if (target->closed || (target->invisible && !target->IsRecorded()))
        return std::nullopt;
    target->closed = true;
    if (!target->invisible)
        return std::nullopt;  // a reserved track keeps its size
    target->invisible = false;
    // A CD track from 0 with next writable address 1000 gets size 1002, and the next track starts
    // at 1152. The next start is computed from the new size, so this line has to come first.
    target->size = target->nextWritable - target->start + (IsCd() ? kCdRunOut : 0);
    int32_t nextStart = IsCd() ? target->End() + kCdPregap : Align(target->End());
    // Without room no invisible track is added, and the session stays open until CloseSession.
    // target points into tracks_ and is not valid after the push_back.
    if (nextStart < capacity_) {
        MediumTrack next;
        next.number = target->number + 1;
        next.session = target->session;
        next.start = next.nextWritable = nextStart;
        next.size = capacity_ - nextStart;
        next.invisible = true;
        tracks_.push_back(next);
    }
    return std::nullopt;
}

MmcResult EmulatedMedium::StopBackgroundFormat()
{
    if (kind_ != MediumKind::DvdPlusRw)
        return Sense::kInvalidFieldInCdb;
    // BG Format Status of the disc information: 2 running, 1 stopped.
    if (backgroundFormat_ == 2)
        backgroundFormat_ = 1;
    return std::nullopt;
}

// Closes the open tracks of the last session, places its lead-out behind them and, unless finalize
// is set, opens an empty session after the gap.
MmcResult EmulatedMedium::CloseSession(bool finalize)
{
    switch (GetProfile().recording) {
    case Recording::ReadOnly:
        return Sense::kCannotWriteIncompatible;
    case Recording::Random:
        if (backgroundFormat_ != 0)
            backgroundFormat_ = 3;
        return std::nullopt;
    case Recording::Sequential:
        break;
    }
    if (!GetInvisibleTrack() && GetDiscStatus() == DiscStatus::Complete)
        return Sense::kSequenceError;
    const int current = sessions_.back().number;
    // There is nothing to close in an untouched session. To finalize, the session opened after the
    // previous close is removed, which makes the closed one last again and the disc Complete. A
    // blank disc stays blank.
    if (GetLastSessionState() == SessionState::Empty) {
        if (finalize && sessions_.size() > 1) {
            tracks_.pop_back();
            sessions_.pop_back();
        }
        return std::nullopt;
    }
    // Close the open tracks; an unrecorded invisible track disappears.
    if (const MediumTrack* open = GetInvisibleTrack()) {
        if (!open->IsRecorded()) {
            tracks_.pop_back();
        } else {
            // CloseTrack cuts the track and adds the run-out, but it also appends a new invisible
            // track that this session no longer needs. That may move the elements, so open is not
            // used again and GetInvisibleTrack is asked anew.
            CloseTrack(open->number);
            if (GetInvisibleTrack())
                tracks_.pop_back();
        }
    }
    // The lead-out starts at the highest track end in this session, with the run-out and the
    // unwritten part of reserved tracks included.
    int32_t end = 0;
    for (MediumTrack& t : tracks_) {
        if (t.session != current)
            continue;
        t.closed = true;
        end = std::max(end, t.End());
    }
    // The fields are filled in before OpenNextSession, which may grow sessions_ and leave this
    // reference dangling.
    MediumSession& session = sessions_.back();
    session.closed = true;
    session.leadOutStart = end;
    session.leadOutLength = LeadOutLength(current == 1);
    if (!finalize)
        OpenNextSession(end, current == 1);
    return std::nullopt;
}

// The caller supplies start, size and content fields of the tracks, and the lead-out address is
// taken as given. Numbers, session and state flags are overwritten here to fit the disc.
MmcResult EmulatedMedium::RecordSession(std::vector<MediumTrack> tracks, int32_t leadOutStart, bool finalize)
{
    if (GetProfile().recording != Recording::Sequential || tracks.empty())
        return Sense::kCannotWriteIncompatible;
    if (!GetInvisibleTrack() || GetLastSessionState() != SessionState::Empty)
        return Sense::kSequenceError;
    // Number and session are read before the invisible track is removed, because the new tracks
    // take its place and count on from it.
    const int firstNumber = Invisible().number;
    const int session = Invisible().session;
    tracks_.pop_back();
    for (size_t i = 0; i < tracks.size(); ++i) {
        MediumTrack& t = tracks[i];
        t.number = firstNumber + static_cast<int>(i);
        t.session = session;
        t.closed = true;
        t.invisible = false;
        t.reserved = false;
        // With the next writable address at the end, the track counts as fully recorded.
        t.nextWritable = t.End();
        tracks_.push_back(t);
    }
    MediumSession& record = sessions_.back();
    record.closed = true;
    record.leadOutStart = leadOutStart;
    record.leadOutLength = LeadOutLength(session == 1);
    if (!finalize)
        OpenNextSession(leadOutStart, session == 1);
    return std::nullopt;
}

MmcResult EmulatedMedium::Blank(uint8_t type)
{
    if (kind_ != MediumKind::CdRw && kind_ != MediumKind::DvdRwSequential && kind_ != MediumKind::DvdRwRestricted)
        return Sense::kCannotWriteIncompatible;
    switch (type) {
    case 0:
    case 1:
        // The kind changes before StartFresh, which lays out the disc by the profile of the
        // current kind. A blanked restricted overwrite disc therefore comes back as a sequential
        // one.
        if (kind_ == MediumKind::DvdRwRestricted)
            kind_ = MediumKind::DvdRwSequential;
        StartFresh();
        return std::nullopt;
    case 5:
    case 6:
        break;
    default:
        return Sense::kInvalidFieldInCdb;
    }
    if (kind_ != MediumKind::CdRw && kind_ != MediumKind::DvdRwSequential)
        return Sense::kInvalidFieldInCdb;
    if (GetDiscStatus() == DiscStatus::Empty)
        return Sense::kSequenceError;
    // Drop the empty session that follows the last closed one.
    if (GetInvisibleTrack() && GetLastSessionState() == SessionState::Empty && sessions_.size() > 1) {
        tracks_.pop_back();
        sessions_.pop_back();
    }
    // Taken after the empty session is gone, so this is the session that holds recordings. Type 5
    // needs it closed, while type 6 also accepts one that is still open.
    MediumSession& last = sessions_.back();
    if (!last.closed && type == 5)
        return Sense::kSequenceError;
    int32_t reopenAt = 0;
    if (type == 5) {
        // Reopening keeps the recorded tracks, and the new invisible track begins behind the last
        // of them, after 150 blocks on a CD.
        reopenAt = IsCd() ? tracks_.back().End() + kCdPregap : Align(tracks_.back().End());
    } else {
        if (sessions_.size() == 1) {
            StartFresh();
            return std::nullopt;
        }
        // Removes the tracks of the session from the back, so reopenAt ends up at the start of its
        // first track. Sectors are erased with their pregap before the entry that holds the range
        // is dropped.
        while (!tracks_.empty() && tracks_.back().session == last.number) {
            reopenAt = tracks_.back().start;
            sectors_.Erase(tracks_.back().start - tracks_.back().pregap, tracks_.back().size + tracks_.back().pregap);
            tracks_.pop_back();
        }
    }
    last.closed = false;
    MediumTrack track;
    track.number = tracks_.empty() ? 1 : tracks_.back().number + 1;
    track.session = last.number;
    track.start = track.nextWritable = reopenAt;
    track.size = capacity_ - reopenAt;
    track.invisible = true;
    tracks_.push_back(track);
    return std::nullopt;
}

MmcResult EmulatedMedium::Format(uint8_t formatType, uint8_t subType, uint32_t blocks)
{
    (void)blocks;
    // formatted_ is set after StartFresh, because StartFresh resets it for kinds that need
    // formatting. Everything recorded is lost.
    auto changeTo = [this](MediumKind kind) {
        kind_ = kind;
        StartFresh();
        formatted_ = true;
    };
    switch (kind_) {
    case MediumKind::DvdPlusRw:
        if (formatType != 0x26)
            return Sense::kInvalidFieldInParameters;
        // A disc that is already formatted keeps its contents. The background state is set
        // afterwards, since StartFresh would put it back to 0.
        if (!formatted_)
            changeTo(kind_);
        backgroundFormat_ = 3;
        return std::nullopt;
    case MediumKind::DvdRwSequential:
    case MediumKind::DvdRwRestricted:
        if (formatType == 0x13 && kind_ == MediumKind::DvdRwRestricted)
            return std::nullopt;
        if (formatType != 0x00 && formatType != 0x10 && formatType != 0x15)
            return Sense::kInvalidFieldInParameters;
        // Either kind of DVD-RW ends up empty and in restricted overwrite mode, ready for random
        // writes.
        changeTo(MediumKind::DvdRwRestricted);
        return std::nullopt;
    case MediumKind::BdRe:
    case MediumKind::DvdRam:
        if (formatType != 0x00 && !(kind_ == MediumKind::BdRe && (formatType == 0x30 || formatType == 0x31)))
            return Sense::kInvalidFieldInParameters;
        changeTo(kind_);
        return std::nullopt;
    case MediumKind::BdR:
        if (GetDiscStatus() != DiscStatus::Empty)
            return Sense::kCannotFormatIncompatible;
        if ((formatType != 0x00 && formatType != 0x32) || subType > 2)
            return Sense::kInvalidFieldInParameters;
        // The sub-type picks the recording mode: 0 pseudo-overwrite, 1 plain sequential, 2 random.
        // With 0 or 2 the kind changes, so a second Format ends in the default branch and is
        // refused.
        changeTo(subType == 0 ? MediumKind::BdRPow : subType == 1 ? MediumKind::BdR : MediumKind::BdRRandom);
        return std::nullopt;
    default:
        return Sense::kCannotFormatIncompatible;
    }
}

// --- data ---

bool EmulatedMedium::ReadSector(int32_t lba, uint8_t* out) const
{
    // The store is asked first, so a sector written later hides the one from the loaded image.
    if (sectors_.Read(lba, out))
        return true;
    return backing_ && backing_(lba, out);
}

// Replaces tracks and sessions but leaves the stored sectors alone. On a sequential kind sessions
// must not be empty, because the status methods read the last entry.
void EmulatedMedium::SetClosedLayout(std::vector<MediumTrack> tracks, std::vector<MediumSession> sessions)
{
    tracks_ = std::move(tracks);
    sessions_ = std::move(sessions);
    for (MediumTrack& t : tracks_) {
        t.closed = true;
        t.invisible = false;
        t.nextWritable = t.End();
    }
    for (MediumSession& s : sessions_)
        s.closed = true;
    formatted_ = true;
}

}  // namespace Testing
