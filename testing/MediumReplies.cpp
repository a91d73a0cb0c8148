// MediumReplies: medium description replies.
#include "testing/MediumReplies.h"

#include "testing/CdSectorCoder.h"
#include "testing/EmulatedMedium.h"

#include <algorithm>
#include <cstring>

namespace Testing {

namespace {

// Packs minute, second and frame into the low three bytes and leaves the top byte zero: 2, 3, 4
// become 0x020304. The same value therefore fits a four-byte 00 M S F field and a Set24 field.
uint32_t MsfField(int32_t lba)
{
    uint8_t m = 0, s = 0, f = 0;
    CdSectorCoder::LbaToMsf(lba, m, s, f);
    return static_cast<uint32_t>(m) << 16 | static_cast<uint32_t>(s) << 8 | f;
}

bool IsErasable(const EmulatedMedium& medium) { return medium.GetProfile().erasable; }

// Tracks that READ TOC lists: everything but the invisible track.
std::vector<const MediumTrack*> TocTracks(const EmulatedMedium& medium)
{
    // The pointers refer to the medium's own track objects, so the list is to be used before the
    // medium changes its tracks.
    std::vector<const MediumTrack*> tracks;
    for (const MediumTrack& t : medium.GetTracks()) {
        if (!t.invisible)
            tracks.push_back(&t);
    }
    return tracks;
}

// Where the lead-out descriptor of the TOC points.
int32_t TocLeadOut(const EmulatedMedium& medium)
{
    // The result is the furthest point among closed sessions' lead-outs and visible tracks' ends.
    // With a closed session's lead-out at 1000 and a later open track ending at 5000 it is 5000;
    // with neither it is 0.
    int32_t leadOut = 0;
    for (const MediumSession& s : medium.GetSessions()) {
        if (s.closed && s.leadOutStart > leadOut)
            leadOut = s.leadOutStart;
    }
    // Visible tracks count even in a session that is still open, which the loop above skips. The
    // invisible track is left out here as it is in TocTracks.
    for (const MediumTrack& t : medium.GetTracks()) {
        if (!t.invisible)
            leadOut = std::max(leadOut, t.End());
    }
    return leadOut;
}

void PutRaw(ReplyBuffer& out, const uint8_t entry[11]) { out.Append(entry, 11); }

// Lists closed sessions from firstSession on, as 11-byte descriptors behind a 4-byte header. The
// length goes in last, because the number of descriptors is known only after the loop.
MmcResult FullToc(const EmulatedMedium& medium, uint8_t firstSession, ReplyBuffer& out)
{
    out.At(0, 4);
    // 0 stands for "no closed session" and makes the request fail. The last closed entry in list
    // order wins, so this relies on sessions being kept in ascending order.
    int lastClosed = 0;
    for (const MediumSession& s : medium.GetSessions()) {
        if (s.closed)
            lastClosed = s.number;
    }
    if (lastClosed == 0)
        return Sense::kInvalidFieldInCdb;
    // Session 0 means the same as 1. With two closed sessions, 0 and 1 list both, 2 lists the
    // second alone, and 3 is refused.
    if (firstSession == 0)
        firstSession = 1;
    if (firstSession > lastClosed)
        return Sense::kInvalidFieldInCdb;
    out.Set8(2, firstSession);
    out.Set8(3, static_cast<uint32_t>(lastClosed));
    const bool appendable = medium.GetInvisibleTrack() != nullptr;
    for (const MediumSession& s : medium.GetSessions()) {
        if (!s.closed || s.number < firstSession)
            continue;
        const int first = medium.GetFirstTrackOf(s.number);
        const int last = medium.GetLastTrackOf(s.number);
        const MediumTrack* firstTrack = medium.FindTrack(first);
        // Control 4 marks a data track and is the fallback when the session's first track can't be
        // found.
        const uint8_t control = firstTrack ? firstTrack->control : 4;
        // Appends one descriptor for the current session. In adrControl the high nibble is the ADR
        // and the low one the track's control bits, so ADR 1 with control 4 gives 0x14.
        auto entry = [&](uint8_t adrControl, uint8_t point, uint8_t m, uint8_t sec, uint8_t f, uint8_t zero, uint8_t pm,
                         uint8_t ps, uint8_t pf) {
            const uint8_t bytes[11] = {
                    static_cast<uint8_t>(s.number), adrControl, 0, point, m, sec, f, zero, pm, ps, pf};
            PutRaw(out, bytes);
        };
        auto msfOf = [](int32_t lba, uint8_t& m, uint8_t& sec, uint8_t& f) { CdSectorCoder::LbaToMsf(lba, m, sec, f); };
        uint8_t m = 0, sec = 0, f = 0;
        // The three pointer entries precede the tracks. A0 and A1 carry the first and last track
        // number in the PMIN position, not an address, and A0 adds the disc type in PSEC. Only A2
        // holds a time, the session's lead-out.
        entry(static_cast<uint8_t>(0x10 | control), 0xA0, 0, 0, 0, 0, static_cast<uint8_t>(first), medium.discType, 0);
        const MediumTrack* lastTrack = medium.FindTrack(last);
        entry(static_cast<uint8_t>(0x10 | (lastTrack ? lastTrack->control : 4)), 0xA1, 0, 0, 0, 0,
              static_cast<uint8_t>(last), 0, 0);
        msfOf(s.leadOutStart, m, sec, f);
        entry(static_cast<uint8_t>(0x10 | control), 0xA2, 0, 0, 0, 0, m, sec, f);
        // A number with no track behind it is skipped, so a gap costs one descriptor and does not
        // fail the reply.
        for (int n = first; n <= last; ++n) {
            const MediumTrack* t = medium.FindTrack(n);
            if (!t)
                continue;
            msfOf(t->start, m, sec, f);
            entry(static_cast<uint8_t>(0x10 | t->control), static_cast<uint8_t>(n), 0, 0, 0, 0, m, sec, f);
        }
        const bool lastOfDisc = s.number == lastClosed;
        // Written once, with the last closed session. The invisible track can be dereferenced here
        // because appendable is true only when it exists.
        if (lastOfDisc && appendable) {
            // B0: start of the next program area and the last possible lead-out (ADR 5).
            uint8_t nm = 0, ns = 0, nf = 0;
            msfOf(medium.GetInvisibleTrack()->start, nm, ns, nf);
            msfOf(medium.atip.lastLeadOutStart, m, sec, f);
            entry(static_cast<uint8_t>(0x50 | control), 0xB0, nm, ns, nf, 2, m, sec, f);
        }
        if (s.number == 1 && appendable && medium.GetKind() != MediumKind::CdRom) {
            // C0: writing power and the start of the first lead-in (ATIP).
            msfOf(medium.atip.leadInStart, m, sec, f);
            entry(static_cast<uint8_t>(0x50 | control), 0xC0, 0x80, 0, 0, 0, m, sec, f);
        }
    }
    // The length does not count its own two bytes. One closed session with one track and no
    // invisible track gives four descriptors: 4 + 4 * 11 = 48 bytes, so the field holds 46.
    out.Set16(0, static_cast<uint32_t>(out.Size() - 2));
    return std::nullopt;
}

// Only CD-R and CD-RW have this reply; other kinds, CD-ROM included, are refused before anything
// is written.
MmcResult Atip(const EmulatedMedium& medium, ReplyBuffer& out)
{
    if (medium.GetKind() != MediumKind::CdR && medium.GetKind() != MediumKind::CdRw)
        return Sense::kInvalidFieldInCdb;
    const AtipInfo& atip = medium.atip;
    out.At(0, 28);
    out.Set16(0, 26);
    // The mask keeps a larger reference speed from spilling into the fixed upper bits. Speed 4
    // gives 0xD4.
    out.Set8(4, 0x80 | 0x50 | (atip.referenceSpeed & 0x07));
    // Bit 6 tells CD-RW from CD-R and the sub-type sits in bits 3-5. Sub-type 1 gives 0xCC for a
    // CD-RW and 0x8C for a CD-R.
    out.Set8(6, static_cast<uint32_t>(0x80 | (medium.GetKind() == MediumKind::CdRw ? 0x40 : 0) |
                                      (atip.discSubType & 0x07) << 3 | 0x04));
    out.Set24(8, MsfField(atip.leadInStart));
    out.Set24(12, MsfField(atip.lastLeadOutStart));
    // A1: lowest (bits 4-6) and highest (bits 0-3) usable recording speed.
    out.Set8(16, static_cast<uint32_t>(0x10 | (atip.referenceSpeed & 0x0F)));
    return std::nullopt;
}

}  // namespace

// Without msf a negative address goes out in two's complement, so -150 becomes 0xFFFFFF6A.
uint32_t MediumReplies::TocAddress(int32_t lba, bool msf) { return msf ? MsfField(lba) : static_cast<uint32_t>(lba); }

// Answers the standard disc information alone, data type 0. The fields describe the last session,
// and the final eight bytes of addresses differ between CD and the other families.
MmcResult MediumReplies::DiscInformation(const EmulatedMedium& medium, uint8_t dataType, ReplyBuffer& out)
{
    if (dataType != 0)
        return Sense::kInvalidFieldInCdb;
    out.At(0, 34);
    out.Set16(0, 32);
    const DiscStatus status = medium.GetDiscStatus();
    const SessionState state = medium.GetLastSessionState();
    // Disc status fills bits 0-1, the last session's state bits 2-3, and erasable is bit 4. The
    // enum values go in unchanged, so renumbering DiscStatus or SessionState changes the reply.
    // Erasable with state 1 and status 1 gives 0x15.
    out.Set8(2, static_cast<uint32_t>((IsErasable(medium) ? 0x10 : 0) | static_cast<uint8_t>(state) << 2 |
                                      static_cast<uint8_t>(status)));
    out.Set8(3, 1);
    const auto& sessions = medium.GetSessions();
    const int sessionCount = static_cast<int>(sessions.size());
    // A medium without sessions is described as if session 1 were the last one.
    const int lastSession = sessions.empty() ? 1 : sessions.back().number;
    int first = medium.GetFirstTrackOf(lastSession);
    int last = medium.GetLastTrackOf(lastSession);
    // 0 means the session has no track yet; the reply then names track 1 as both first and last.
    if (first == 0)
        first = last = 1;
    // Counts and track numbers are split, with the low byte here and the high byte five places
    // further on. Track 300 is stored as 0x2C in byte 5 and 1 in byte 10.
    out.Set8(4, static_cast<uint32_t>(sessionCount & 0xFF));
    out.Set8(9, static_cast<uint32_t>(sessionCount >> 8));
    out.Set8(5, static_cast<uint32_t>(first & 0xFF));
    out.Set8(10, static_cast<uint32_t>(first >> 8));
    out.Set8(6, static_cast<uint32_t>(last & 0xFF));
    out.Set8(11, static_cast<uint32_t>(last >> 8));
    out.Set8(7, medium.GetBackgroundFormatState() & 0x03);
    // The lead-in and last lead-out of the open session, also where its last
    // track left no room for another.
    const bool appendable = status == DiscStatus::Empty || status == DiscStatus::Incomplete;
    if (medium.IsCd()) {
        out.Set8(8, medium.discType);
        const bool recordable = medium.GetKind() != MediumKind::CdRom;
        // All ones mean that there is no such address, as on a finished disc or a CD-ROM.
        out.Set32(16, appendable && recordable ? MsfField(medium.GetNextLeadIn()) : 0xFFFFFFFF);
        out.Set32(20, appendable && recordable ? MsfField(medium.atip.lastLeadOutStart) : 0xFFFFFFFF);
    } else {
        out.Set32(20, static_cast<uint32_t>(medium.GetCapacity()));
    }
    return std::nullopt;
}

// Finds the track by one of three address types, then derives its state bits and addresses. The
// lookup comes first, so a failed one leaves the reply untouched.
MmcResult MediumReplies::TrackInformation(const EmulatedMedium& medium, uint8_t addressType, uint32_t value,
                                          ReplyBuffer& out)
{
    const MediumTrack* track = nullptr;
    switch (addressType) {
    case 0:
        track = medium.FindTrackAt(static_cast<int32_t>(value));
        break;
    case 1:
        // FFh picks the invisible track when there is one; otherwise it is looked up as the plain
        // track number 255.
        track = value == 0xFF && medium.GetInvisibleTrack() ? medium.GetInvisibleTrack()
                                                            : medium.FindTrack(static_cast<int>(value));
        break;
    case 2:
        track = medium.FindTrack(medium.GetFirstTrackOf(static_cast<int>(value)));
        break;
    default:
        return Sense::kInvalidFieldInCdb;
    }
    if (!track)
        return Sense::kInvalidFieldInCdb;
    const bool sequential = medium.GetProfile().recording == Recording::Sequential;
    const bool recorded = track->IsRecorded();
    // Only an unclosed track on a sequential medium has a next writable address and free blocks.
    // Random and read-only media report both as 0 with the valid bit clear.
    const bool open = sequential && !track->closed;
    out.At(0, 48);
    out.Set16(0, 46);
    out.Set8(2, static_cast<uint32_t>(track->number & 0xFF));
    out.Set8(32, static_cast<uint32_t>(track->number >> 8));
    out.Set8(3, static_cast<uint32_t>(track->session & 0xFF));
    out.Set8(33, static_cast<uint32_t>(track->session >> 8));
    const uint8_t control = medium.IsCd() ? track->control : 4;
    // Bit 4 repeats the copy-permitted flag, bit 1 of control: control 6 gives 0x16, while control
    // 4 stays 0x04.
    out.Set8(5, static_cast<uint32_t>((control & 0x02 ? 0x10 : 0) | control));
    // 0x0F stands for an unknown or absent data mode. It is used for CD audio tracks, which have
    // control bit 2 clear, and for CD tracks with nothing recorded. The other families use mode 1.
    uint8_t dataMode = medium.IsCd() ? (control & 0x04 ? track->dataMode : 0x0F) : 1;
    if (medium.IsCd() && !recorded)
        dataMode = 0x0F;
    const bool packet = sequential && !medium.IsCd();
    // Bit 7 marks an unclosed reservation, bit 6 a blank track, and bits 4-5 packet writing, set
    // on sequential media other than CD. A blank, unreserved DVD-R track gives 0x40 | 0x30 | 1 =
    // 0x71.
    out.Set8(6, static_cast<uint32_t>((track->reserved && !track->closed ? 0x80 : 0) | (recorded ? 0 : 0x40) |
                                      (packet ? 0x30 : 0) | dataMode));
    // The last recorded address is nextWritable - 1, so at least one block has to lie behind the
    // start; otherwise it would point before the track. With start 0 and nextWritable 160 it is
    // 159.
    const bool lraValid = sequential && recorded && track->nextWritable > track->start;
    out.Set8(7, static_cast<uint32_t>((lraValid ? 0x02 : 0) | (open ? 0x01 : 0)));
    out.Set32(8, static_cast<uint32_t>(track->start));
    out.Set32(12, open ? static_cast<uint32_t>(track->nextWritable) : 0);
    // Free blocks run from the next writable address to the track's end: an end of 1000 and a next
    // writable address of 160 leave 840.
    out.Set32(16, open ? static_cast<uint32_t>(track->End() - track->nextWritable) : 0);
    out.Set32(20, medium.IsCd() ? 0 : medium.GetProfile().trackAlignment);
    out.Set32(24, static_cast<uint32_t>(track->size));
    out.Set32(28, lraValid ? static_cast<uint32_t>(track->nextWritable - 1) : 0);
    return std::nullopt;
}

// trackOrSession changes meaning with the format: a starting track for format 0, a starting
// session for format 2, and unused by the others.
MmcResult MediumReplies::Toc(const EmulatedMedium& medium, uint8_t format, bool msf, uint8_t trackOrSession,
                             ReplyBuffer& out)
{
    switch (format) {
    case 0: {
        std::vector<const MediumTrack*> tracks = TocTracks(medium);
        if (tracks.empty())
            return Sense::kInvalidFieldInCdb;
        out.At(0, 4);
        out.Set8(2, static_cast<uint32_t>(tracks.front()->number));
        out.Set8(3, static_cast<uint32_t>(tracks.back()->number));
        // 0xAA asks for the lead-out alone and is exempt from the range check. A number above the
        // last visible track is refused, and 0 lists them all.
        if (trackOrSession != 0xAA && trackOrSession > tracks.back()->number)
            return Sense::kInvalidFieldInCdb;
        for (const MediumTrack* t : tracks) {
            if (trackOrSession == 0xAA || t->number < trackOrSession)
                continue;
            // Size() is the next free offset, and writing the address at +4 grows the reply by one
            // 8-byte descriptor. For tracks 1 to 3 and a request from 2, the descriptors are 2, 3
            // and the lead-out, with a length of 4 + 24 - 2 = 26.
            size_t at = out.Size();
            out.Set8(at + 1, static_cast<uint32_t>(0x10 | (medium.IsCd() ? t->control : 4)));
            out.Set8(at + 2, static_cast<uint32_t>(t->number));
            out.Set32(at + 4, TocAddress(t->start, msf));
        }
        size_t at = out.Size();
        // The lead-out has no control bits of its own and takes those of the last visible track.
        out.Set8(at + 1, static_cast<uint32_t>(0x10 | (medium.IsCd() ? tracks.back()->control : 4)));
        out.Set8(at + 2, 0xAA);
        out.Set32(at + 4, TocAddress(TocLeadOut(medium), msf));
        out.Set16(0, static_cast<uint32_t>(out.Size() - 2));
        return std::nullopt;
    }
    case 1: {
        std::vector<const MediumTrack*> tracks = TocTracks(medium);
        if (tracks.empty())
            return Sense::kInvalidFieldInCdb;
        // Stays 1 when no session has been closed, so a disc with only an open session still gets
        // an answer.
        int lastComplete = 1;
        for (const MediumSession& s : medium.GetSessions()) {
            if (s.closed)
                lastComplete = s.number;
        }
        const MediumTrack* first = medium.FindTrack(medium.GetFirstTrackOf(lastComplete));
        // If that session has no track to show, the first visible one stands in. The list is known
        // not to be empty at this point.
        if (!first)
            first = tracks.front();
        out.At(0, 12);
        out.Set16(0, 10);
        out.Set8(2, 1);
        out.Set8(3, static_cast<uint32_t>(lastComplete));
        out.Set8(5, static_cast<uint32_t>(0x10 | (medium.IsCd() ? first->control : 4)));
        out.Set8(6, static_cast<uint32_t>(first->number));
        out.Set32(8, TocAddress(first->start, msf));
        return std::nullopt;
    }
    case 2:
        if (!medium.IsCd())
            return Sense::kInvalidFieldInCdb;
        return FullToc(medium, trackOrSession, out);
    case 4:
        return Atip(medium, out);
    case 5:
        // The stored CD-Text is copied as it is behind the header, so it must already be in the
        // form the reply needs.
        if (!medium.IsCd() || medium.cdText.empty())
            return Sense::kInvalidFieldInCdb;
        out.At(0, 4);
        out.Append(medium.cdText.data(), medium.cdText.size());
        out.Set16(0, static_cast<uint32_t>(out.Size() - 2));
        return std::nullopt;
    default:
        return Sense::kInvalidFieldInCdb;
    }
}

// A randomly writable medium is addressable over its full size, while sequential and read-only
// ones end where recording ends.
MmcResult MediumReplies::Capacity(const EmulatedMedium& medium, ReplyBuffer& out)
{
    int32_t blocks = 0;
    switch (medium.GetProfile().recording) {
    case Recording::Random:
        blocks = medium.GetCapacity();
        break;
    case Recording::Sequential:
    case Recording::ReadOnly:
        blocks = medium.GetRecordedEnd();
        break;
    }
    out.At(0, 8);
    // The field holds the last address, not the count: 2295104 blocks give 2295103. The test keeps
    // an empty medium at 0, where 0 - 1 would wrap to 0xFFFFFFFF.
    out.Set32(0, static_cast<uint32_t>(blocks > 0 ? blocks - 1 : 0));
    out.Set32(4, 2048);
    return std::nullopt;
}

MmcResult MediumReplies::FormatCapacities(const EmulatedMedium& medium, ReplyBuffer& out)
{
    using K = MediumKind;
    const uint32_t capacity = static_cast<uint32_t>(medium.GetCapacity());
    const K kind = medium.GetKind();
    // Descriptor type 2 means formatted and 1 means unformatted or blank. Type 1 applies to a
    // blank disc and to media that need a format and haven't had one.
    uint8_t currentType = 2;
    if ((medium.GetProfile().needsFormat && !medium.IsFormatted()) || medium.GetDiscStatus() == DiscStatus::Empty)
        currentType = 1;
    out.At(0, 12);
    // Read-only kinds report what is recorded; the recordable ones report their full capacity.
    out.Set32(4, kind == K::DvdRom || kind == K::BdRom || kind == K::CdRom
                         ? static_cast<uint32_t>(medium.GetRecordedEnd())
                         : capacity);
    out.Set8(8, currentType);
    out.Set24(9, 2048);
    // Appends one 8-byte format descriptor. The type takes the upper six bits of its byte and the
    // sub-type the lower two, so type 0x26 is stored as 0x98.
    auto add = [&out](uint32_t blocks, uint8_t type, uint8_t subType, uint32_t parameter) {
        size_t at = out.Size();
        out.Set32(at, blocks);
        out.Set8(at + 4, static_cast<uint32_t>(type << 2 | subType));
        out.Set24(at + 5, parameter);
    };
    switch (kind) {
    case K::DvdPlusRw:
        add(capacity, 0x26, 0, 0);
        break;
    case K::DvdRwSequential:
    case K::DvdRwRestricted:
        add(capacity, 0x00, 0, 16);
        add(capacity, 0x10, 0, 16);
        if (kind == K::DvdRwRestricted)
            add(capacity, 0x13, 0, 16);
        add(capacity, 0x15, 0, 16);
        break;
    case K::DvdRam:
        add(capacity, 0x00, 0, 0);
        break;
    case K::BdRe:
        add(capacity, 0x00, 0, 0);
        add(capacity, 0x30, 0, 0);
        // Uses the BD-R row's 12219392 blocks, more than the 11826176 of the BD-RE row, so this
        // size does not follow the medium's own capacity.
        add(MediumProfile::Get(K::BdR).capacity, 0x31, 0, 0);
        break;
    case K::BdR:
        // Formats are offered only while the BD-R is blank. They use the pseudo-overwrite
        // capacity, 12088320 blocks, which is 131072 fewer than the plain BD-R row.
        if (medium.GetDiscStatus() == DiscStatus::Empty) {
            add(MediumProfile::Get(K::BdRPow).capacity, 0x00, 0, 0);
            add(MediumProfile::Get(K::BdRPow).capacity, 0x32, 0, 0);
        }
        break;
    default:
        break;
    }
    // The list length leaves out the 4-byte header. A DVD+RW has the current descriptor and one
    // format: 20 - 4 = 16.
    out.Set8(3, static_cast<uint32_t>(out.Size() - 4));
    return std::nullopt;
}

MmcResult MediumReplies::DiscStructure(const EmulatedMedium& medium, uint8_t mediaType, uint8_t format,
                                       ReplyBuffer& out)
{
    using K = MediumKind;
    if (medium.IsCd())
        return Sense::kCannotReadIncompatible;
    const bool bd = medium.GetProfile().IsBd();
    // Media type 1 must go with a BD and any other value with a DVD. The format list, FFh, is
    // exempt from this match.
    if ((mediaType == 1) != bd && format != 0xFF)
        return Sense::kCannotReadIncompatible;
    // Writes a fixed-width field, cutting longer text and filling shorter text with spaces: "ABC"
    // in width 6 gets three spaces.
    auto text = [&out](size_t at, const std::string& value, size_t width) {
        uint8_t* p = out.At(at, width);
        for (size_t i = 0; i < width; ++i)
            p[i] = i < value.size() ? static_cast<uint8_t>(value[i]) : ' ';
    };
    out.At(0, 4);
    if (format == 0xFF) {
        const uint8_t formats[] = {0x00, 0x0E, 0x11, 0xFF};
        for (uint8_t code : formats) {
            size_t at = out.Size();
            out.Set8(at, code);
            out.Set8(at + 1, 0x40);
            out.Set16(at + 2, 2048 + 4);
        }
        // Four entries of 4 bytes behind the header make 20 bytes, so the length field holds 18.
        out.Set16(0, static_cast<uint32_t>(out.Size() - 2));
        return std::nullopt;
    }
    if (bd) {
        if (format != 0x00)
            return Sense::kInvalidFieldInCdb;
        // Offsets below count from the start of the reply, so the structure's own byte 0 is at 4
        // and the manufacturer, at 104, is its byte 100.
        out.At(0, 4 + 4096);
        out.Set16(0, 4096 + 2);
        out.Set8(4, 'D');
        out.Set8(5, 'I');
        out.Set8(6, 1);
        out.Set8(12, 'B');
        out.Set8(13, 'D');
        out.Set8(14, medium.GetKind() == K::BdRe ? 'W' : medium.GetKind() == K::BdRom ? 'O' : 'R');
        text(104, medium.manufacturer, 6);
        text(110, medium.mediumType, 3);
        out.Set8(115, medium.mediumRevision);
        return std::nullopt;
    }
    out.At(0, 4 + 2048);
    out.Set16(0, 2048 + 2);
    switch (format) {
    case 0x00: {
        static const struct {
            K kind;
            uint8_t book;
        } kBooks[] = {
                {K::DvdRom, 0x01},        {K::DvdRam, 0x11},          {K::DvdR, 0x25},
                {K::DvdRDualLayer, 0x26}, {K::DvdRwSequential, 0x32}, {K::DvdRwRestricted, 0x32},
                {K::DvdPlusRw, 0x92},     {K::DvdPlusR, 0xA1},        {K::DvdPlusRDualLayer, 0xE1},
        };
        // The book type has the disc category in the high nibble and the part version in the low
        // one. A DVD kind added without a row above would be reported as 0x01, the DVD-ROM value.
        uint8_t book = 0x01;
        for (const auto& b : kBooks) {
            if (b.kind == medium.GetKind())
                book = b.book;
        }
        const bool dual = medium.GetKind() == K::DvdRDualLayer || medium.GetKind() == K::DvdPlusRDualLayer;
        out.Set8(4, book);
        out.Set8(5, 0x02);
        // The low bits tell rewritable (4), recordable (2) and pressed (1) layers apart, and 0x20
        // marks two layers. A DVD-R DL gives 0x22.
        out.Set8(6, static_cast<uint32_t>((dual ? 0x20 : 0) | (medium.GetProfile().erasable    ? 0x04
                                                               : medium.GetProfile().writeOnce ? 0x02
                                                                                               : 0x01)));
        out.Set8(7, 0x10);
        out.Set32(8, 0x030000);
        // The data area starts at physical sector 0x030000 and this is its last sector. A capacity
        // of 2295104 blocks (0x230540) ends at 0x26053F.
        out.Set32(12, 0x030000 + static_cast<uint32_t>(medium.GetCapacity()) - 1);
        return std::nullopt;
    }
    case 0x0E:
        if (medium.GetKind() != K::DvdR && medium.GetKind() != K::DvdRDualLayer &&
            medium.GetKind() != K::DvdRwSequential && medium.GetKind() != K::DvdRwRestricted)
            return Sense::kCannotReadIncompatible;
        // Pre-recorded information: manufacturer ID in field 2 (bytes 21-26) and field 3 (29-34).
        out.Set8(12, 1);
        out.Set8(20, 2);
        text(21, medium.manufacturer.substr(0, 6), 6);
        out.Set8(28, 3);
        // The size test is needed because substr(6) throws on a string shorter than 6. A
        // ten-character ID puts six characters in the first field, then four and two spaces in
        // this one.
        text(29, medium.manufacturer.size() > 6 ? medium.manufacturer.substr(6) : std::string(), 6);
        return std::nullopt;
    case 0x11:
        if (medium.GetKind() != K::DvdPlusR && medium.GetKind() != K::DvdPlusRw &&
            medium.GetKind() != K::DvdPlusRDualLayer)
            return Sense::kCannotReadIncompatible;
        // ADIP: speed bits at 22, manufacturer at 23-30, media type at 31-33, revision at 34.
        out.Set8(4, 0xA1);
        out.Set8(22, 0x04);
        // This layout has one 8-character field for the manufacturer, so a longer ID is cut here,
        // where format 0Eh has room for 12.
        text(23, medium.manufacturer, 8);
        text(31, medium.mediumType, 3);
        out.Set8(34, medium.mediumRevision);
        return std::nullopt;
    default:
        return Sense::kInvalidFieldInCdb;
    }
}

MmcResult MediumReplies::SubChannel(const EmulatedMedium& medium, bool subQ, uint8_t format, uint8_t track,
                                    ReplyBuffer& out)
{
    out.At(0, 4);
    out.Set8(1, 0x15);  // no audio status
    // Without the Q data the reply is the 4-byte header alone and its length field is not filled
    // in.
    if (!subQ)
        return std::nullopt;
    switch (format) {
    // The position is fixed: ADR 1 with data control, track 1, index 1, whatever the medium holds.
    case 1:
        out.At(4, 12);
        out.Set8(4, 1);
        out.Set8(5, 0x14);
        out.Set8(6, 1);
        out.Set8(7, 1);
        break;
    case 2:
        out.At(4, 20);
        out.Set8(4, 2);
        // The valid bit and the digits are written together, and only for a CD with a full
        // 13-digit catalogue number. Otherwise the reply keeps its size without the bit.
        if (medium.IsCd() && medium.mcn.size() == 13) {
            out.Set8(8, 0x80);
            std::memcpy(out.At(9, 13), medium.mcn.data(), 13);
        }
        break;
    case 3: {
        out.At(4, 20);
        out.Set8(4, 3);
        const MediumTrack* t = medium.FindTrack(track);
        if (!t)
            return Sense::kInvalidFieldInCdb;
        out.Set8(5, static_cast<uint32_t>(0x10 | t->control));
        out.Set8(6, track);
        // An ISRC has 12 characters; with any other length the track is still reported, but
        // without the valid bit.
        if (t->isrc.size() == 12) {
            out.Set8(8, 0x80);
            std::memcpy(out.At(9, 12), t->isrc.data(), 12);
        }
        break;
    }
    default:
        return Sense::kInvalidFieldInCdb;
    }
    // This length excludes the whole 4-byte header, unlike the TOC replies: 12 for format 1 and 20
    // for formats 2 and 3.
    out.Set16(2, static_cast<uint32_t>(out.Size() - 4));
    return std::nullopt;
}

MmcResult MediumReplies::Performance(const EmulatedMedium& medium, const SpeedTable& speeds, uint8_t dataType,
                                     uint8_t type, uint16_t maxDescriptors, ReplyBuffer& out)
{
    // The clamp keeps a capacity of 0 from turning into a huge unsigned end address.
    const uint32_t endLba = static_cast<uint32_t>(std::max<int32_t>(medium.GetCapacity() - 1, 0));
    out.At(0, 8);
    if (type == 0) {
        const bool write = (dataType & 0x04) != 0;
        out.Set8(4, write ? 0x02 : 0);
        // One descriptor covers the whole medium at a constant speed, from address 0 to endLba. A
        // limit of 0 returns just the header.
        if (maxDescriptors > 0) {
            const uint32_t speed = write ? speeds.GetCurrentWrite() : speeds.GetCurrentRead();
            out.Set32(8, 0);
            out.Set32(12, speed);
            out.Set32(16, endLba);
            out.Set32(20, speed);
        }
    } else if (type == 3) {
        const std::vector<uint16_t>& writeSpeeds = SpeedTable::WriteSpeeds(medium.GetProfile().family);
        // The limit cuts the list, and the index below walks the speed table backwards. With three
        // speeds and a limit of 2, entries 2 and 1 are returned and entry 0 is dropped.
        size_t count = std::min<size_t>(writeSpeeds.size(), maxDescriptors);
        for (size_t i = 0; i < count; ++i) {
            size_t at = out.Size();
            out.Set8(at, 0);
            out.Set32(at + 4, endLba);
            out.Set32(at + 8, speeds.GetMaxRead());
            out.Set32(at + 12, writeSpeeds[writeSpeeds.size() - 1 - i]);
        }
    } else {
        return Sense::kInvalidFieldInCdb;
    }
    // The length leaves out its own four bytes: two 16-byte write speed descriptors give 8 + 32 -
    // 4 = 36.
    out.Set32(0, static_cast<uint32_t>(out.Size() - 4));
    return std::nullopt;
}

}  // namespace Testing
