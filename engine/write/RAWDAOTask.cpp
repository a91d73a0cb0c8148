/*
 * Writes whole sessions as raw sectors with 96 bytes of sub-channel, composing the parts that the
 * host data do not supply. Prepare checks and completes the session lists, sets the drive to raw
 * mode and builds the lead-in tables. BeginBurn then puts a cursor (session, entry, absolute and
 * relative time) on the lead-in, and WritePacket composes sector after sector while AdvanceTime
 * moves that cursor. Finish generates the last lead-out and flushes the drive, and Done resets the
 * write parameters.
 */
#include "engine/write/RAWDAOTask.h"

#include <algorithm>
#include <cstring>

#include "devices/cd/LeadInTOCBuilder.h"
#include "devices/cd/RawSector.h"
#include "devices/cd/SubchannelCRC.h"
#include "devices/cd/SubchannelQ.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/WriteParameters.h"
#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/TaskListProgress.h"
#include "engine/write/SectorLayout.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kMainBytes = DrvLib::CdSector::kBytes;
constexpr std::uint8_t kPartSyncHeader = kRawPartSyncHeader;
constexpr std::uint8_t kPartSubHeader = kRawPartSubHeader;
constexpr std::uint8_t kPartEdcEcc = kRawPartEdcEcc;
// The host can supply sub-channel in one of three forms. Later code compares the kept bits with
// each form by equality, so an entry should carry one of them at a time.
constexpr std::uint32_t kSubchannelParts = kRawPartPQ | kRawPartPWPacked | kRawPartPWRaw;

// Data forms of a cue sheet entry and the parts their host data hold.
struct FormParts {
    std::uint8_t form;
    std::uint32_t host;
    std::uint32_t regenerated;
};
// Parts kept from the host are host & ~regenerated. Form 0x21 keeps 0x0F & ~0x09 = 0x06, and form
// 0x12 keeps 0x04 & ~0x04 = 0, so its host bytes are read but not used.
constexpr FormParts kFormParts[] = {
        {0x00, 0x04, 0x00}, {0x10, 0x04, 0x00}, {0x11, 0x0D, 0x09}, {0x12, 0x04, 0x04},
        {0x13, 0x0D, 0x0D}, {0x20, 0x0E, 0x08}, {0x21, 0x0F, 0x09}, {0x22, 0x0E, 0x0C},
        {0x23, 0x0F, 0x0D}, {0x30, 0x04, 0x00}, {0x31, 0x05, 0x01},
};

// Tells real tracks from the lead-in (0) and the lead-out (AAh), which have no pause countdown and
// no ISRC.
bool IsProgramTrack(std::uint8_t track) { return track >= 1 && track <= 99; }

// ISRC characters in the Q channel (IEC 60908): digits 0-9, letters 17-42.
std::uint32_t IsrcCode(char c)
{
    // 'A' gives 17 and 'Z' gives 42. Other characters, lower case included, give 0, the same code
    // as '0'.
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0');
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint32_t>(c - 'A' + 17);
    return 0;
}

std::uint8_t Digit(char c) { return c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c - '0') : 0; }

}  // namespace

// The packet buffer is allocated once at its full size and reused for each packet.
RAWDAOTask::RAWDAOTask(std::vector<Session> sessions, ICacher* cacher, const WriteParams& params, CallBacks* sink)
    : WriteTaskBase(cacher, params, sink), sessions_(std::move(sessions)),
      packet_(static_cast<std::size_t>(kPacketSectors) * kRawSectorSize)
{
}

// Starts from RawCueEntry::FromEntry and, for position entries, sets the part masks from the
// table. A data form that is not in the table keeps the masks FromEntry gave it.
RawCueEntry RAWDAOTask::EntryFromCueSheet(const CueSheetEntry& entry)
{
    RawCueEntry raw = RawCueEntry::FromEntry(entry);
    if (!entry.IsPositionEntry())
        return raw;
    for (const FormParts& parts : kFormParts) {
        if (parts.form == entry.GetDataForm()) {
            raw.sourceFlags = parts.host;
            raw.regenerateMask = parts.regenerated;
        }
    }
    // A nonzero sub-channel form adds raw P-W to what the host supplies, and so also to the sector
    // size HostBytes expects.
    if (entry.GetSubchannelForm() != 0)
        raw.sourceFlags |= kRawPartPWRaw;
    return raw;
}

// ---------------------------------------------------------------------------
// Preparation

void RAWDAOTask::PrepareSessions()
{
    // The new lists are built aside and replace sessions_ only at the end, so a throw leaves the
    // original lists in place.
    std::vector<Session> prepared;
    infos_.clear();
    for (std::size_t s = 0; s < sessions_.size(); ++s) {
        const Session& entries = sessions_[s];
        Session out;
        SessionInfo info;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CueSheetEntry& entry = entries[i].entry;
            const bool pair = i + 1 < entries.size();
            if (entry.IsPositionEntry()) {
                out.push_back(entries[i]);
                // A later session's lead-in starts where the closing entry of the session before
                // it lies. AdvanceTime relies on the two times being equal when it crosses from
                // one session to the next.
                if (entry.GetTrack() == CueSheetEntry::kLeadInTrack && s > 0 && !prepared.empty())
                    out.back().entry.SetMSF(prepared.back().back().entry.GetMSF());
            } else if (entry.GetADR() == CueSheetEntry::kAdrMCN && pair) {
                // The catalog number is spread over two entries, the second giving at most 6
                // characters. Both are consumed here and neither reaches the position list.
                info.mcn = entry.GetMCNText() + entries[i + 1].entry.GetMCNText().Left(6);
                ++i;
            } else if (entry.IsISRCEntry() && pair) {
                const std::uint8_t track = entry.GetTrack();
                // The list is indexed by track number and grows as needed; tracks without an ISRC
                // keep an empty string.
                if (info.isrcs.size() <= track)
                    info.isrcs.resize(track + 1u);
                info.isrcs[track] = entry.GetISRCText() + entries[i + 1].entry.GetISRCText();
                ++i;
            }
        }
        // A session runs from its lead-in (track 0) to its lead-out (AAh).
        if (out.size() < 3 || out.front().entry.GetTrack() != CueSheetEntry::kLeadInTrack ||
            out.back().entry.GetTrack() != CueSheetEntry::kLeadOutTrack) {
            Log(KString("The session list does not run from a lead-in to a lead-out"));
            throw KException(Result::GeneralError);
        }
        // The closing entry ends the lead-out: 01:30:00 in the first session,
        // 00:30:00 in later ones.
        RawCueEntry closing(0, RawCueEntry::kEndOfLeadOutTrack, 1, 0, 0, 0, 0);
        MSF end;
        // A lead-out at 40:00:00 ends at 41:30:00 in the first session and at 40:30:00 in a later
        // one.
        closing.entry.SetMSF(MSFAdd(end, out.back().entry.GetMSF(), s == 0 ? MSF(1, 30, 0) : MSF(0, 30, 0)));
        out.push_back(closing);
        prepared.push_back(std::move(out));
        infos_.push_back(std::move(info));
    }
    if (prepared.empty()) {
        Log(KString("The session list is empty"));
        throw KException(Result::GeneralError);
    }
    sessions_ = std::move(prepared);
}

// Reports through testKept whether the test-write setting held, which Prepare must know before
// anything is written.
bool RAWDAOTask::SetRawWriteParams(bool underrunProtection, bool* testKept)
{
    // Write type 3 (raw); data block type 3: 2352 bytes and 96 bytes of raw
    // P-W; single session, no audio pause.
    return SetWholeDiscWriteParams({0x03, 3, false, 0, 0}, params_.testWrite, underrunProtection, testKept);
}

// Puts the drive back to ordinary track-at-once settings after raw writing or a failed Prepare.
// The current page is read first so that fields not set here keep their values; if it cannot be
// read, the drive is left as it is.
void RAWDAOTask::ResetWriteParams()
{
    DrvLib::WriteParametersPage page;
    if (!device_->GetWriteParams(page.raw))
        return;
    // Track at once, BUFE and test write off; Mode 1 data; no packets, no audio pause.
    page.SetWriteMode(false, false, false, DrvLib::WriteParametersPage::kTrackAtOnce);
    page.SetTrackMode(0, false, false, 4);
    page.SetDataBlockType(8);
    page.SetPacketSize(0);
    page.SetAudioPauseLength(0);
    device_->SetWriteParams(page.raw);
}

// Readies lists, drive and tables in that order. Once the raw parameters are set, a failure has to
// pass through the catch block, which resets them before rethrowing.
void RAWDAOTask::Prepare()
{
    PrepareSessions();
    Log(KString("Preparing DAO96 task"));
    const DrvLib::DeviceInfo& info = device_->GetDeviceInfo();
    Log(KString("Device: ") + info.path + " " + info.vendor + " " + info.product + " " + info.revision);
    if (params_.testWrite && !DrvLib::CanTestWrite(*device_, medium_)) {
        Log(KString("Test write refused: the medium or the recorder has no test writing"));
        throw KException(Result::NotSupported);
    }
    device_->TestUnitReady(5000);
    bool testKept = false;
    if (!SetRawWriteParams(params_.underrunProtection, &testKept))
        ThrowSense("Setting the raw write parameters failed: ");
    try {
        // Without the bit the drive would burn for real, so a test write stops here.
        if (params_.testWrite && !testKept) {
            Log(KString("Test write refused: the recorder does not keep the test-write bit"));
            throw KException(Result::NotSupported);
        }
        SetWriteSpeed();
        MSF leadIn;
        if (!DrvLib::GetLeadInLocation(*device_, &leadIn))
            ThrowSense("GetLeadInLocation failed: ");
        if (IsNoLeadIn(leadIn)) {
            Log(KString("Disc is complete."));
            throw KException(Result::SenseEraseDiscBeforeWriting);
        }
        // A first session's lead-in (minutes 90-99) has a negative address; a
        // later one lies in the program area (time = address + 150).
        writeStart_ = leadIn.minute >= 90 ? leadIn.ToFrames() : leadIn.ToFrames() - kMSFOffset;
        if (writeStart_ > 0) {
            LogFormat("The disc already holds a session (lead-in at %d)", static_cast<int>(writeStart_));
            throw KException(Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod);
        }
        // The drive's own lead-in start replaces the one in the list. This must precede the table
        // building and BeginBurn, which both read it from this entry.
        sessions_[0][0].entry.SetMSF(leadIn);
        LogFormat("Starting address: %d", static_cast<int>(writeStart_));
        // Host data that include the lead-in are cached from its start. Otherwise the lead-in is
        // generated and the cache starts at the entry after it: 00:00:00 gives 0 - 150 = -150.
        if (sessions_[0][0].sourceFlags != 0) {
            cacheStart_ = writeStart_;
        } else {
            const MSF first = sessions_[0][1].entry.GetMSF();
            cacheStart_ = MSFToFrames(first.minute, first.second, first.frame) - kMSFOffset;
        }
        leadInQ_.assign(sessions_.size(), {});
        catalogQ_.assign(sessions_.size(), {});
        for (std::size_t s = 0; s < sessions_.size(); ++s) {
            LeadInTOCBuilder builder;
            // The last argument tells the builder whether another session follows this one.
            const int result = builder.Build(device_, sessions_[s][0].entry.GetMSF(), sessions_[s], infos_[s].mcn,
                                             s + 1 < sessions_.size());
            if (result != 0)
                throw KException(result);
            builder.TakeEntries(leadInQ_[s]);
            builder.GetCatalogQData(catalogQ_[s].data());
        }
    } catch (...) {
        ResetWriteParams();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Sector composition

bool RAWDAOTask::InLastLeadOut() const
{
    return session_ + 1 == sessions_.size() && Current().entry.GetTrack() >= CueSheetEntry::kLeadOutTrack;
}

// Returns the bytes one sector takes from the host in the current entry. 0 means the sector is
// generated in full and consumes nothing from the cache.
std::uint32_t RAWDAOTask::HostBytes() const
{
    const RawCueEntry& entry = Current();
    if (entry.sourceFlags == 0 || entry.entry.GetTrack() >= CueSheetEntry::kLeadOutTrack)
        return 0;
    // Indexed by DataFormKind, so the order must follow that enumeration. XA is sized as Form 1,
    // since the actual form is known only once a sector's sub-header is read.
    static constexpr std::int32_t kRows[] = {SectorLayout::kAudio, SectorLayout::kMode1, SectorLayout::kForm1,
                                             SectorLayout::kMode2};
    return SectorLayout::SizeOf(kRows[static_cast<std::size_t>(DrvLib::KindOf(entry.entry.GetDataForm()))],
                                entry.sourceFlags);
}

// Sets the whole cursor to the start of the first lead-in. LoadISRC comes last because it reads
// the current session and entry.
void RAWDAOTask::BeginBurn(const CacheBlock&)
{
    session_ = 0;
    entry_ = 0;
    absolute_ = sessions_[0][0].entry.GetMSF();
    relative_ = MSF();
    LoadISRC();
}

// Builds one raw sector in the given slot of packet_. A null host leaves no parts to keep, so
// header, error correction and sub-channel are all generated from the cursor.
void RAWDAOTask::ComposeSector(const std::uint8_t* host, std::uint32_t slot)
{
    std::uint8_t* out = packet_.data() + static_cast<std::size_t>(slot) * kRawSectorSize;
    const RawCueEntry& entry = Current();
    const std::uint32_t hostParts = host != nullptr ? entry.sourceFlags : 0;
    std::uint32_t kept = hostParts & ~entry.regenerateMask;
    using DrvLib::DataFormKind;
    const DataFormKind kind = DrvLib::KindOf(entry.entry.GetDataForm());
    std::int32_t row = kind == DataFormKind::Audio   ? SectorLayout::kAudio
                       : kind == DataFormKind::Mode1 ? SectorLayout::kMode1
                                                     : SectorLayout::kMode2;
    if (kind == DataFormKind::XA) {
        // CD-ROM XA: the form is the sub-header's (sub-mode bit 5); the
        // sub-header always comes from the host.
        row = SectorLayout::kForm1;
        if (hostParts & kPartSubHeader) {
            kept |= kPartSubHeader;
            const std::uint8_t* subheader =
                    host + ((hostParts & kPartSyncHeader) ? DrvLib::CdSector::kSubheaderOffset : 0);
            row = DrvLib::XAFormOf(subheader) == DrvLib::SectorForm::Mode2Form2 ? SectorLayout::kForm2
                                                                                : SectorLayout::kForm1;
        }
    }
    // Clears what the slot held from the previous packet, because Convert fills in only the kept
    // parts.
    std::memset(out, 0, kRawSectorSize);
    SectorLayout(row, (hostParts & kSubchannelParts) | 0x0F).Convert(host, hostParts, kept, out);

    RawSector sector(out);
    // What was not kept from the host is generated by the Make calls below.
    const bool header = !(kept & kPartSyncHeader);
    const bool edc = !(kept & kPartEdcEcc);
    if (kind == DataFormKind::Mode1)
        sector.MakeMode1(absolute_, header, edc);
    else if (kind == DataFormKind::Mode2)
        sector.MakeMode2Header(absolute_, header);
    else if (kind == DataFormKind::XA && row == SectorLayout::kForm2)
        sector.MakeMode2Form2(absolute_, header, edc);
    else if (kind == DataFormKind::XA)
        sector.MakeMode2Form1(absolute_, header, edc);
    // Scrambling comes after the header and error correction are in place, as these are computed
    // over plain data. Audio is not scrambled.
    if (kind != DataFormKind::Audio && entry.unscrambled == 0)
        sector.Scramble();

    const std::uint32_t subKept = kept & kSubchannelParts;
    const std::uint8_t track = entry.entry.GetTrack();
    if (track == CueSheetEntry::kLeadInTrack)
        LeadInSubchannel(out, subKept);
    else
        ProgramSubchannel(out, subKept, IsProgramTrack(track) && entry.entry.GetIndex() == 0);
}

namespace {

// A 16-byte formatted Q block of the host (12 Q bytes, P in bit 7 of byte 15)
// spread over the 96 sub-channel bytes.
void ExpandFormattedQ(std::uint8_t* sub)
{
    // The formatted block lies at the start of the area it expands into, so it is copied out
    // before the area is overwritten.
    std::uint8_t formatted[DrvLib::CdSector::kSubchannelPQBytes];
    std::memcpy(formatted, sub, sizeof formatted);
    std::memset(sub, (formatted[15] & 0x80) ? 0x80 : 0x00, kSubchannelBytes);
    WriteQBits(sub, formatted, 0x80);
}

}  // namespace

// Host P-W in packed form is left as converted and formatted Q is expanded. In the other cases Q
// comes from the session's table, either merged into the host's raw P-W or written over a cleared
// area.
void RAWDAOTask::LeadInSubchannel(std::uint8_t* sector, std::uint32_t kept)
{
    std::uint8_t* sub = sector + kMainBytes;
    if (kept == kRawPartPQ) {
        ExpandFormattedQ(sub);
        return;
    }
    if (kept == kRawPartPWPacked)
        return;
    // The lead-in's table holds one frame per lead-in sector; past its end
    // (a lead-in longer than the table) the table repeats.
    const std::vector<std::uint8_t>& table = leadInQ_[session_];
    std::uint8_t frame[kQFrameBytes] = {};
    const std::int64_t frames = static_cast<std::int64_t>(table.size() / kQFrameBytes);
    if (frames > 0) {
        // With a table of 300 frames, the sector 302 past the lead-in start uses frame 302 % 300 =
        // 2. Adding frames before the second modulo keeps the index from going negative.
        std::int64_t k = std::int64_t{absolute_.ToFrames()} - sessions_[session_][0].entry.GetMSF().ToFrames();
        k = ((k % frames) + frames) % frames;
        std::memcpy(frame, table.data() + k * kQFrameBytes, kQFrameBytes);
    }
    if (kept == kRawPartPWRaw) {
        WriteQBits(sub, frame, 0x3F);
    } else {
        std::memset(sub, 0, kSubchannelBytes);
        WriteQBits(sub, frame, 0x00);
    }
}

// Host sub-channel in packed form is kept and formatted Q is expanded. Otherwise Q is generated,
// and the area is cleared first unless it holds the host's raw P-W.
void RAWDAOTask::ProgramSubchannel(std::uint8_t* sector, std::uint32_t kept, bool pause)
{
    if (kept == kRawPartPQ)
        ExpandFormattedQ(sector + kMainBytes);
    else if (kept != kRawPartPWPacked)
        MakeQ(sector, pause, kept != kRawPartPWRaw);
}

void RAWDAOTask::MakeQ(std::uint8_t* sector, bool pause, bool clear)
{
    const CueSheetEntry& entry = Current().entry;
    const std::uint8_t control = static_cast<std::uint8_t>(entry.GetCTL() << 4);
    const std::int32_t frames = absolute_.ToFrames();
    const std::array<std::uint8_t, 12>& catalog = catalogQ_[session_];
    std::uint8_t q[kQFrameBytes] = {};
    // The catalog number goes out at frames divisible by 50 and the ISRC 25 frames away, for
    // example at 100 and 125, so they do not compete for a sector. A zero first byte means there
    // is none, and the sector carries its position instead.
    if (catalog[0] != 0 && frames % 50 == 0) {
        std::memcpy(q, catalog.data(), 10);
        q[0] = static_cast<std::uint8_t>(control | CueSheetEntry::kAdrMCN);
    } else if (isrcQ_[0] != 0 && (frames + 25) % 50 == 0) {
        std::memcpy(q, isrcQ_.data(), 10);
    } else {
        // Position (ADR 1): track, index, time in the track (in the lead-out
        // the time since its start, IEC 60908), absolute time.
        q[0] = static_cast<std::uint8_t>(control | CueSheetEntry::kAdrPosition);
        // The lead-out number AAh is written as it is, since it is not a decimal track number to
        // convert.
        q[1] = entry.GetTrack() == CueSheetEntry::kLeadOutTrack ? entry.GetTrack() : ToBCD(entry.GetTrack());
        q[2] = ToBCD(entry.GetIndex());
        q[3] = ToBCD(relative_.minute);
        q[4] = ToBCD(relative_.second);
        q[5] = ToBCD(relative_.frame);
        q[7] = ToBCD(absolute_.minute);
        q[8] = ToBCD(absolute_.second);
    }
    // The absolute frame is present in all three kinds of Q frame. It must be set before the CRC,
    // which covers these first ten bytes.
    q[9] = ToBCD(absolute_.frame);
    StoreSubchannelCRC(q, 10);
    std::uint8_t* sub = sector + kMainBytes;
    if (clear)
        std::memset(sub, 0, kSubchannelBytes);
    // P is set throughout a pause and cleared elsewhere. The mask 0xBF covers all bits but Q
    // (0x40), so P and the host's R-W stay.
    for (int i = 0; i < kSubchannelBytes; ++i)
        sub[i] = static_cast<std::uint8_t>((sub[i] & 0x7F) | (pause ? 0x80 : 0x00));
    WriteQBits(sub, q, 0xBF);
}

// Packs the current track's ISRC once per entry, so that MakeQ only copies it. Outside tracks
// 1-99, or when the text is not 12 characters long, isrcQ_ stays zero and no ISRC is sent.
void RAWDAOTask::LoadISRC()
{
    isrcQ_.fill(0);
    const CueSheetEntry& entry = Current().entry;
    const std::uint8_t track = entry.GetTrack();
    const std::vector<KString>& isrcs = infos_[session_].isrcs;
    if (!IsProgramTrack(track) || track >= isrcs.size() || isrcs[track].GetLength() != 12)
        return;
    const std::string isrc = isrcs[track].ToAnsi();
    isrcQ_[0] = static_cast<std::uint8_t>(entry.GetCTL() << 4 | CueSheetEntry::kAdrISRC);
    std::uint32_t bits = 0;
    // Five characters of 6 bits make 30 bits, and the shift by 2 fills the fourth byte. "AB123"
    // has codes 17, 18, 1, 2, 3 and becomes 45 20 42 0C.
    for (int i = 0; i < 5; ++i)
        bits = bits << 6 | IsrcCode(isrc[static_cast<std::size_t>(i)]);
    bits <<= 2;
    for (int i = 0; i < 4; ++i)
        isrcQ_[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
    // The remaining seven digits are packed two to a byte, the last alone in a high nibble:
    // "9900012" becomes 99 00 01 20.
    for (int i = 0; i < 3; ++i)
        isrcQ_[static_cast<std::size_t>(5 + i)] =
                static_cast<std::uint8_t>(Digit(isrc[static_cast<std::size_t>(5 + 2 * i)]) << 4 |
                                          Digit(isrc[static_cast<std::size_t>(6 + 2 * i)]));
    isrcQ_[8] = static_cast<std::uint8_t>(Digit(isrc[11]) << 4);
}

// Moves the cursor one sector on. It is called once for each composed sector, after composing,
// because ComposeSector uses the time and entry of the sector at hand.
void RAWDAOTask::AdvanceTime()
{
    const CueSheetEntry& before = Current().entry;
    ++absolute_;
    if (before.GetIndex() == 0 && IsProgramTrack(before.GetTrack()))
        --relative_;  // a pause counts down to index 1
    else
        ++relative_;
    bool changed = false;
    // A loop, since several entries may share one time. Entries are matched by equality, so their
    // times must not run backwards. At a session's closing entry the cursor goes to the next
    // session's lead-in; in the last session it stays there.
    while (entry_ + 1 < sessions_[session_].size() &&
           MSFEqual(absolute_, sessions_[session_][entry_ + 1].entry.GetMSF())) {
        ++entry_;
        changed = true;
        if (Current().entry.GetTrack() == RawCueEntry::kEndOfLeadOutTrack && session_ + 1 < sessions_.size()) {
            ++session_;
            entry_ = 0;
        }
    }
    if (!changed)
        return;
    LoadISRC();
    const CueSheetEntry& now = Current().entry;
    // A pause from 04:00:00 to an index 1 at 04:02:00 starts at 00:02:00 and counts down. Index 1
    // restarts the time at zero, and higher indexes let it run on.
    if (now.GetIndex() == 0 && IsProgramTrack(now.GetTrack()) && entry_ + 1 < sessions_[session_].size())
        MSFSubtract(relative_, sessions_[session_][entry_ + 1].entry.GetMSF(), absolute_);
    else if (now.GetIndex() == 1)
        relative_ = MSF();
}

// ---------------------------------------------------------------------------
// Writing

bool RAWDAOTask::Mismatch(const char* what)
{
    // Records the error and returns false, so that callers can return the result directly.
    LogFormat("Raw write stopped at LBA %d: %s", static_cast<int>(current_), what);
    errorCode_ = Result::GeneralError;
    return false;
}

// Composes up to kPacketSectors sectors and writes them in one go. Sectors without host data
// consume nothing, so a packet can hold more sectors than *consumed says, and a generated lead-in
// goes out with *consumed at 0.
bool RAWDAOTask::SendPacket(const std::uint8_t* data, std::uint32_t count, std::uint32_t sectorSize, bool leadOut,
                            std::uint32_t* consumed)
{
    std::uint32_t n = 0;
    *consumed = 0;
    while (n < kPacketSectors) {
        const std::uint8_t track = Current().entry.GetTrack();
        // The last lead-out is held back until Finish asks for it with leadOut set; lead-outs
        // between sessions go out with the stream.
        if (track == RawCueEntry::kEndOfLeadOutTrack || (!leadOut && InLastLeadOut()))
            break;
        const std::uint32_t bytes = HostBytes();
        const std::uint8_t* host = nullptr;
        if (bytes != 0) {
            // The block is used up, so what has been composed goes out as a shorter packet.
            if (*consumed >= count)
                break;
            if (sectorSize != bytes)
                return Mismatch("the host data's sector size differs from the cue entry's");
            host = data + static_cast<std::size_t>(*consumed) * sectorSize;
            ++*consumed;
        }
        ComposeSector(host, n);
        AdvanceTime();
        ++n;
    }
    // Nothing could be composed. That is fine without host data, but host sectors left over here
    // lie beyond the cue entries.
    if (n == 0)
        return count == 0 || Mismatch("the host data run past the cue entries");
    // The cursor has already moved past these sectors, so a failed packet cannot be composed again
    // and the stream has to end. current_ moves only after success.
    if (!WriteWithRetries(packet_.data(), n, kRawSectorSize, 1))
        return false;
    current_ += static_cast<std::int32_t>(n);
    return true;
}

bool RAWDAOTask::WritePacket(CacheBlock& block, std::uint32_t& count)
{
    sectorsOffered_ += block.count;
    std::uint32_t consumed = 0;
    if (!SendPacket(block.data, count, block.sectorSize, false, &consumed))
        return false;
    // Tells the caller how many sectors of the block were used, which may be 0 while the lead-in
    // is being generated.
    count = consumed;
    return true;
}

// Generates the last session's lead-out without host data, until the cursor reaches the closing
// entry.
void RAWDAOTask::WriteLeadOut()
{
    const Session& session = sessions_[session_];
    const std::int32_t total =
            session.back().entry.GetMSF().ToFrames() - session[session.size() - 2].entry.GetMSF().ToFrames();
    while (!CheckAbort() && Current().entry.GetTrack() == CueSheetEntry::kLeadOutTrack) {
        const std::int32_t before = current_;
        std::uint32_t consumed = 0;
        // SendPacket succeeds with nothing written when there is nothing to compose, so an
        // unchanged address also ends the loop.
        if (!SendPacket(nullptr, 0, 0, true, &consumed) || current_ == before)
            break;
        const std::int32_t remaining = session.back().entry.GetMSF().ToFrames() - absolute_.ToFrames();
        // In a lead-out of 6750 sectors (01:30:00), 675 written sectors leave 6075 and report 1 -
        // 6075 / 6750 = 0.1.
        if (progress_ != nullptr && total > 0)
            progress_->Report(1.0f - static_cast<float>(remaining) / static_cast<float>(total), 0.0f, 0.0f, 0.0, 0.0,
                              this);
    }
}

// Closes the disc if the stream was complete. The result is true on each path; failures are told
// through errorCode_ instead.
bool RAWDAOTask::Finish()
{
    if (progress_ != nullptr)
        progress_->PhaseDone(this);
    if (errorCode_ == 0 && !InLastLeadOut()) {
        // Data that end before the lead-out would give a lead-out whose
        // times do not follow the program area.
        LogFormat("Raw write stopped at LBA %d: the host data ended before the lead-out", static_cast<int>(current_));
        errorCode_ = Result::GeneralError;
    }
    // A failed or aborted stream is not closed: no lead-out may make a
    // partial disc look complete.
    if (errorCode_ != 0)
        return true;
    WriteLeadOut();
    // WriteLeadOut returns nothing, so its failures show up only here, before the flush that
    // closes the disc.
    if (errorCode_ != 0)
        return true;
    if (!device_->FlushCache(1800000, true)) {
        FailClosing("Closing the disc failed: ");
        return true;
    }
    // Waits for the drive to finish before Rewind addresses it again.
    WaitForCompletion();
    device_->WaitForReady(240000, 5000);
    device_->Rewind();
    return true;
}

// Undoes the raw parameters that a successful Prepare left set in the drive.
bool RAWDAOTask::Done()
{
    ResetWriteParams();
    return true;
}

}  // namespace Projects
