#include "devices/cd/LeadInTOCBuilder.h"

#include <cstring>

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/SubchannelCRC.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

constexpr int kLaterSessionLeadInFrames = 4500;

constexpr uint8_t kPointFirstTrack = 0xA0;
constexpr uint8_t kPointLastTrack = 0xA1;
constexpr uint8_t kPointLeadOut = 0xA2;
constexpr uint8_t kPointNextSession = 0xB0;
constexpr uint8_t kPointFirstLeadIn = 0xC0;

// A0 PSEC: the disc type (ECMA-130, Q channel mode 1 in the lead-in).
constexpr uint8_t kDiscTypeCDDAOrCDROM = 0x00;
constexpr uint8_t kDiscTypeCDROMXA = 0x20;

bool IsUnavailable(const MSF& time) { return time.minute == 0xFF && time.second == 0xFF && time.frame == 0xFF; }

// A Q entry of the lead-in: CTL/ADR, TNO 0, POINT, MIN SEC FRAME, ZERO,
// PMIN PSEC PFRAME; times in BCD.
std::array<uint8_t, 10> MakePoint(uint8_t ctl, uint8_t adr, uint8_t point, const MSF& time, uint8_t zero,
                                  const MSF& pointTime)
{
    MSF t = time;
    MSF p = pointTime;
    t.ToBCD();
    p.ToBCD();
    return {static_cast<uint8_t>(ctl << 4 | adr),
            0,
            point,
            t.minute,
            t.second,
            t.frame,
            zero,
            p.minute,
            p.second,
            p.frame};
}

// Mode 2 data (bits 4-5 of the main data form: 2 CD-ROM XA, 3 Mode 2)
// makes the session a CD-ROM XA session.
bool IsMode2(const CueSheetEntry& entry)
{
    const DrvLib::DataFormKind kind = DrvLib::KindOf(entry.GetDataForm());
    return kind == DrvLib::DataFormKind::XA || kind == DrvLib::DataFormKind::Mode2;
}

// The Last Possible Lead-out Start Address of the disc information: 0, M, S, F.
bool ReadLastPossibleLeadOut(DrvLib::MMDevice* device, MSF& out)
{
    DrvLib::DiscInformation info;
    if (!device->ReadDiscInformation(info.raw))
        return false;
    const uint32_t field = info.LastPossibleLeadOut();
    out = MSF(static_cast<uint8_t>(field >> 16), static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field));
    return true;
}

}  // namespace

int LeadInTOCBuilder::Build(DrvLib::MMDevice* device, const MSF& leadInStart, const std::vector<RawCueEntry>& entries,
                            const KString& mcn, bool anotherSessionFollows)
{
    frames_.clear();
    if (device == nullptr)
        return Result::BadParameter;
    if (IsUnavailable(leadInStart))
        return Result::DiscNotWritable;
    MSF lastPossibleLeadOut;
    if (!ReadLastPossibleLeadOut(device, lastPossibleLeadOut))
        return DrvLib::LastSenseResult(*device);
    return Build(leadInStart, lastPossibleLeadOut, entries, mcn, anotherSessionFollows);
}

int LeadInTOCBuilder::Build(const MSF& leadInStart, const MSF& lastPossibleLeadOut,
                            const std::vector<RawCueEntry>& entries, const KString& mcn, bool anotherSessionFollows)
{
    frames_.clear();
    leadInStart_ = leadInStart;
    lastPossibleLeadOut_ = lastPossibleLeadOut;
    if (IsUnavailable(leadInStart) || IsUnavailable(lastPossibleLeadOut))
        return Result::DiscNotWritable;
    if (!SelectTracks(entries)) {
        KLogLevel(LogLevel::Normal, "%s",
                  "Lead-in not built: the session needs tracks 1-99 followed by a lead-out entry");
        return Result::GeneralError;
    }

    // A lead-in start in the negative time range (minutes 90-99) is the
    // first lead-in of the disc; later ones lie in the program area.
    const bool firstSession = leadInStart.minute >= 90;
    MakeTOCPoints();
    sessionPoints_.clear();
    if (anotherSessionFollows)
        MakeSessionPoints(firstSession);
    SetCatalogNumber(mcn);

    // The first lead-in runs up to 99:59:74; a later one lasts one minute.
    const int frameCount = firstSession ? -kMSFOffset - leadInStart.ToFrames() : kLaterSessionLeadInFrames;
    GenerateFrames(frameCount);
    return 0;
}

bool LeadInTOCBuilder::SelectTracks(const std::vector<RawCueEntry>& entries)
{
    tracks_.clear();
    for (const RawCueEntry& raw : entries) {
        const CueSheetEntry& entry = raw.entry;
        if (entry.IsPositionEntry() && entry.GetIndex() == 1 && entry.GetTrack() != RawCueEntry::kEndOfLeadOutTrack)
            tracks_.push_back(entry);
    }
    if (tracks_.size() < 2 || tracks_.back().GetTrack() != CueSheetEntry::kLeadOutTrack)
        return false;
    for (size_t i = 0; i + 1 < tracks_.size(); ++i) {
        const uint8_t track = tracks_[i].GetTrack();
        if (track < 1 || track > 99)
            return false;
    }
    return true;
}

void LeadInTOCBuilder::MakeTOCPoints()
{
    const CueSheetEntry& first = tracks_.front();
    const CueSheetEntry& leadOut = tracks_.back();
    const CueSheetEntry& last = tracks_[tracks_.size() - 2];
    const uint8_t ctl = first.GetCTL();
    bool mode2 = false;
    for (size_t i = 0; i + 1 < tracks_.size(); ++i)
        mode2 = mode2 || IsMode2(tracks_[i]);

    tocPoints_.clear();
    tocPoints_.push_back(MakePoint(ctl, 1, kPointFirstTrack, MSF(), 0, MSF(first.GetTrack(), 0, 0)));
    tocPoints_.back()[8] = mode2 ? kDiscTypeCDROMXA : kDiscTypeCDDAOrCDROM;  // PSEC: a code, not BCD
    tocPoints_.push_back(MakePoint(ctl, 1, kPointLastTrack, MSF(), 0, MSF(last.GetTrack(), 0, 0)));
    tocPoints_.push_back(MakePoint(ctl, 1, kPointLeadOut, MSF(), 0, leadOut.GetMSF()));
    for (size_t i = 0; i + 1 < tracks_.size(); ++i)
        tocPoints_.push_back(
                MakePoint(tracks_[i].GetCTL(), 1, ToBCD(tracks_[i].GetTrack()), MSF(), 0, tracks_[i].GetMSF()));
}

void LeadInTOCBuilder::MakeSessionPoints(bool firstSession)
{
    const uint8_t ctl = tracks_.front().GetCTL();
    // B0: the start of the next program area: behind this session's lead-out
    // (01:30:00 in the first session, 00:30:00 later) and the next lead-in
    // (01:00:00).
    MSF next;
    MSFAdd(next, tracks_.back().GetMSF(), firstSession ? MSF(1, 30, 0) : MSF(0, 30, 0));
    next += MSF(1, 0, 0);
    sessionPoints_.push_back(MakePoint(ctl, 5, kPointNextSession, next, firstSession ? 2 : 1, lastPossibleLeadOut_));
    if (firstSession)
        sessionPoints_.push_back(MakePoint(ctl, 5, kPointFirstLeadIn, MSF(), 0, leadInStart_));
}

void LeadInTOCBuilder::SetCatalogNumber(const KString& mcn)
{
    catalog_.fill(0);
    hasCatalog_ = false;
    if (mcn.IsEmpty())
        return;
    if (mcn.GetLength() != 13 || !IsValidMCN(mcn))
        throw KException(Result::GeneralError, u"Catalog number is invalid");
    // ADR 2: N1..N13 as BCD digits, then zero bits; AFRAME in byte 9.
    catalog_[0] = 0x02;
    for (int i = 0; i < 13; ++i) {
        const uint8_t digit = static_cast<uint8_t>(mcn.UnitAt(i) - u'0');
        catalog_[static_cast<size_t>(1 + i / 2)] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    hasCatalog_ = true;
}

void LeadInTOCBuilder::GetCatalogQData(uint8_t* out) const
{
    for (size_t i = 0; i < catalog_.size(); ++i)
        out[i] = catalog_[i];
}

void LeadInTOCBuilder::TakeEntries(std::vector<uint8_t>& out) { out.swap(frames_); }

void LeadInTOCBuilder::AppendFrame(const QEntry& entry)
{
    const size_t at = frames_.size();
    frames_.resize(at + kFrameSize);
    for (size_t i = 0; i < entry.size(); ++i)
        frames_[at + i] = entry[i];
    StoreSubchannelCRC(frames_.data() + at, 10);
}

// Cycles of three frames of one TOC point, then (multisession) three frames
// of one session point, then on every other cycle one MCN frame. Every frame
// is one sector: the running time steps with each of them, and the MCN frame
// carries the frame number of its sector (AFRAME).
void LeadInTOCBuilder::GenerateFrames(int frameCount)
{
    frames_.clear();
    if (frameCount <= 0)
        return;
    frames_.reserve(static_cast<size_t>(frameCount + 6) * kFrameSize);
    MSF time = leadInStart_;
    size_t tocCursor = 0;
    size_t sessionCursor = 0;
    const size_t wanted = static_cast<size_t>(frameCount) * kFrameSize;
    for (unsigned cycle = 0; frames_.size() < wanted; ++cycle) {
        for (int i = 0; i < 3; ++i, ++time) {
            QEntry entry = tocPoints_[tocCursor];
            MSF bcd = time;
            bcd.ToBCD();
            entry[3] = bcd.minute;
            entry[4] = bcd.second;
            entry[5] = bcd.frame;
            AppendFrame(entry);
        }
        tocCursor = (tocCursor + 1) % tocPoints_.size();
        if (!sessionPoints_.empty()) {
            for (int i = 0; i < 3; ++i, ++time)
                AppendFrame(sessionPoints_[sessionCursor]);
            sessionCursor = (sessionCursor + 1) % sessionPoints_.size();
        }
        if (hasCatalog_ && cycle % 2 == 0) {
            QEntry entry;
            for (size_t i = 0; i < entry.size(); ++i)
                entry[i] = catalog_[i];
            entry[9] = ToBCD(time.frame);
            AppendFrame(entry);
            ++time;
        }
    }
    frames_.resize(wanted);
}
