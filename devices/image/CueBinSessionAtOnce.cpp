/*
 * Turns a cue sheet into address segments and files each host sector under the segment its address
 * falls in. SendCueSheet builds segments_ and the cue tracks and opens the stream; WriteSectors
 * then looks up every address, gathers CD-Text from the lead-in and stores the program area;
 * Finish fills the tail, adds the titles and has the cue sheet written. next_ is the cursor these
 * steps share: it starts at binStart_ and moves on by one with each sector stored, so an address
 * below it is refused. While no stream is open, sectors go straight to the plain append.
 */
#include "devices/image/CueBinSessionAtOnce.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/CDTextDecoder.h"
#include "devices/cd/CDTextPack.h"
#include "formats/cd/CueTrackTypes.h"

namespace DrvLib {

namespace {

// Cue sheet times count from the start of the pregap, addresses from 00:02:00: that time is 150
// frames and gives address 0, while 00:00:00 gives -150.
int32_t EntryAddress(const CueSheetEntry& entry)
{
    const MSF time = entry.GetMSF();
    return MSFToFrames(time.minute, time.second, time.frame) - kMSFOffset;
}

bool IsAudioForm(uint8_t form) { return KindOf(form) == DataFormKind::Audio; }

// The bits above the shift select the sub-channel; any value but zero there means 96 more bytes
// from the host per sector.
bool CarriesSubchannel(uint8_t form) { return (form >> DataForm::kSubchannelShift) != 0; }

// The cue track type of a data form's sectors stored whole: audio is CD+G
// in a BIN whose audio sectors carry their sub-channel; Mode 2 of any kind
// is MODE2/2352, its form in each sector.
int32_t CueTypeOfForm(uint8_t form, bool withSubchannel)
{
    switch (KindOf(form)) {
    case DataFormKind::Audio:
        return withSubchannel ? CueTrackType::kCdg : CueTrackType::kAudio;
    case DataFormKind::Mode1:
        return CueTrackType::kMode1_2352;
    default:
        return CueTrackType::kMode2_2352;
    }
}

}  // namespace

bool CueBinSessionAtOnce::SendCueSheet(const CueSheet& sheet)
{
    // Where one index begins. It has no end of its own: the stretch runs to the address of the
    // next position, which is why their order matters.
    struct Position {
        uint8_t control, track, index, form;
        bool serialCopy;
        int32_t lba;
    };
    std::vector<Position> positions;
    KString mcn;
    std::vector<std::pair<uint8_t, KString>> isrcs;
    for (int i = 0; i < sheet.GetCount(); ++i) {
        const CueSheetEntry& entry = *sheet.GetEntry(i);
        if (entry.IsPositionEntry()) {
            positions.push_back({entry.GetCTL(), entry.GetTrack(), entry.GetIndex(),
                                 static_cast<uint8_t>(entry.GetBytes()[3]), entry.HasSCMS() != 0, EntryAddress(entry)});
        } else if (entry.IsMCNEntry()) {
            // The number comes in two entries, 7 digits and then 6 with padding behind them;
            // cutting the second to 6 gives the 13 characters tested below.
            mcn += mcn.IsEmpty() ? entry.GetMCNText() : entry.GetMCNText().Left(6);
        } else if (entry.IsISRCEntry()) {
            // An ISRC is also split over two entries of the same track, so a second one is
            // appended to the first rather than stored as another code.
            auto found = std::find_if(isrcs.begin(), isrcs.end(),
                                      [&](const auto& p) { return p.first == entry.GetTrack(); });
            if (found == isrcs.end())
                isrcs.emplace_back(entry.GetTrack(), entry.GetISRCText());
            else
                found->second += entry.GetISRCText();
        }
    }
    // The lead-in first, the lead-out last, tracks 1-99 between them in time order.
    if (positions.size() < 3 || positions.front().track != CueSheetEntry::kLeadInTrack ||
        positions.back().track != CueSheetEntry::kLeadOutTrack)
        return Fail("SendCueSheet", kAscInvalidParameter, 0, kKeyIllegalRequest);
    // Each address is compared with the following one, the lead-out included. Equal addresses pass
    // and give an empty segment, which SegmentAt does not match.
    for (size_t i = 1; i + 1 < positions.size(); ++i) {
        const Position& p = positions[i];
        if (p.track < 1 || p.track > 99 || p.lba > positions[i + 1].lba || FindMainDataForm(p.form) == nullptr)
            return Fail("SendCueSheet", kAscInvalidParameter, 0, kKeyIllegalRequest);
    }

    // Audio with R-W sub-channel (CD+G) makes every audio sector of the BIN
    // 2448 bytes long, so its tracks keep one sector size: audio tracks
    // without sub-channel become CD+G tracks whose R-W are empty.
    audioSubchannel_ = std::any_of(positions.begin() + 1, positions.end() - 1,
                                   [](const Position& p) { return IsAudioForm(p.form) && CarriesSubchannel(p.form); });
    // No check follows from here on, so a refused sheet leaves the segments, tracks and cursor of
    // the stream as they were.
    segments_.clear();
    std::vector<ParsedCueTrack>& tracks = CueTracks();
    tracks.clear();
    Sheet().catalog = mcn.GetLength() == 13 && IsValidMCN(mcn) ? mcn : KString();
    // Addresses below 0 are not stored. With track 1 index 0 at -150 and index 1 at 0, the BIN
    // starts at 0; a first position at a higher address moves the start there.
    binStart_ = std::max(0, positions[1].lba);
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const Position& p = positions[i];
        Segment segment;
        // The lead-in has no lower bound, so whatever negative address the host starts its CD-Text
        // at still finds this segment.
        segment.start = i == 0 ? INT32_MIN : p.lba;
        segment.end = positions[i + 1].lba;
        segment.track = p.track;
        segment.form = p.form;
        // What the host sends per sector, not what is stored. Zero marks a stretch the recorder
        // generates itself, and FillGeneratedSectors relies on that.
        segment.hostBytes = static_cast<uint32_t>(CueSheetEntry::MainDataBytes(p.form)) +
                            (CarriesSubchannel(p.form) ? CdSector::kSubchannelBytes : 0);
        segments_.push_back(segment);
        if (i == 0)
            continue;
        // Entries of one track follow each other, so a change of number starts a cue track;
        // further indexes of the same number go to the last track added.
        if (tracks.empty() || p.track != positions[i - 1].track) {
            ParsedCueTrack& track = AddCueTrack(CueTypeOfForm(p.form, audioSubchannel_));
            SetTrackFlags(track, p.control, p.serialCopy);
            for (const auto& [number, isrc] : isrcs) {
                if (number == p.track && isrc.GetLength() == 12 && IsValidISRC(isrc))
                    track.isrc = isrc;
            }
        }
        // An index in front of the BIN has no position in it and is left out, such as index 0 at
        // -150. With binStart_ 0, an index at 15000 becomes 03:20:00.
        if (p.lba >= binStart_)
            tracks.back().indexes[p.index] = BinTime(p.lba - binStart_);
    }
    leadOut_ = positions.back().lba;
    next_ = binStart_;
    cdTextPacks_.clear();
    open_ = true;
    ClearSense();
    return true;
}

// Segments touch without overlapping and the end is exclusive, so at most one matches. An address
// at or behind the lead-out gives null.
const CueBinSessionAtOnce::Segment* CueBinSessionAtOnce::SegmentAt(int32_t lba) const
{
    const auto found = std::find_if(segments_.begin(), segments_.end(),
                                    [lba](const Segment& s) { return lba >= s.start && lba < s.end; });
    return found != segments_.end() ? &*found : nullptr;
}

// host may be null only for a form without main data bytes, because ComposeSector copies a whole
// 2352-byte form without testing the pointer.
bool CueBinSessionAtOnce::StoreSector(const Segment& segment, int32_t lba, const uint8_t* host)
{
    // Zeroed at its full 2448 bytes: ComposeSector fills the first 2352 only, and the other 96
    // must be empty for audio that came without sub-channel.
    uint8_t sector[CdSector::kWithSubchannelBytes] = {};
    ComposeSector(segment.form, lba, host, sector);
    if (!audioSubchannel_ || !IsAudioForm(segment.form))
        return AppendBytes(sector, CdSector::kBytes, 1);
    // CD+G: the host's sub-channel bytes as they came.
    if (host != nullptr && CarriesSubchannel(segment.form))
        std::memcpy(sector + CdSector::kBytes, host + CueSheetEntry::MainDataBytes(segment.form),
                    CdSector::kSubchannelBytes);
    return AppendBytes(sector, CdSector::kWithSubchannelBytes, 1);
}

// Does nothing when until is not above next_. On failure next_ stands at the sector that could not
// be stored, so a later call goes on from there.
bool CueBinSessionAtOnce::FillGeneratedSectors(const char* operation, int32_t until, uint8_t asc, uint8_t ascq)
{
    for (; next_ < until; ++next_) {
        const Segment* segment = SegmentAt(next_);
        // Only sectors the recorder generates itself may be skipped by the host.
        if (segment == nullptr || segment->hostBytes != 0)
            return Fail(operation, asc, ascq, kKeyIllegalRequest);
        if (!StoreSector(*segment, next_, nullptr))
            return false;
    }
    return true;
}

void CueBinSessionAtOnce::CollectCDText(const uint8_t* sub)
{
    // Bounds the search below, which compares each new pack with all those kept. The limit is
    // tested once per call, so the last sector may carry the total slightly past it.
    if (cdTextPacks_.size() >= 255 * kCDTextPackSize)
        return;
    std::vector<uint8_t> packs;
    SubchannelToCDTextPacks(sub, CdSector::kSubchannelBytes, packs);
    for (size_t at = 0; at + kCDTextPackSize <= packs.size(); at += kCDTextPackSize) {
        // The lead-in repeats the packs: one cycle is enough.
        const uint8_t* pack = packs.data() + at;
        // All the bytes of a pack are compared, its sequence number included, so two packs with
        // the same text at different places in the cycle are both kept.
        bool seen = false;
        for (size_t k = 0; k + kCDTextPackSize <= cdTextPacks_.size() && !seen; k += kCDTextPackSize)
            seen = std::equal(pack, pack + kCDTextPackSize, cdTextPacks_.data() + k);
        if (!seen && pack[0] >= kCDTextFirstTextType && pack[0] <= kCDTextSizeInfoType)
            cdTextPacks_.insert(cdTextPacks_.end(), pack, pack + kCDTextPackSize);
    }
}

// The first pass finds every segment and checks the total length before anything is stored, so a
// bad address or size leaves the BIN untouched. One command may cross segments of different sizes:
// two sectors of 2352 bytes and one of 2448 need exactly 7152.
bool CueBinSessionAtOnce::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (!open_)
        return AppendSectors(lba, count, data);
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    // The sizes of the sectors must add up to what was sent.
    std::vector<const Segment*> of(count);
    uint64_t needed = 0;
    for (uint16_t k = 0; k < count; ++k) {
        of[k] = SegmentAt(lba + k);
        if (of[k] == nullptr)
            return Fail("WriteSectors", kAscInvalidAddress, 0, kKeyIllegalRequest);
        needed += of[k]->hostBytes;
    }
    if (needed != data.length)
        return Fail("WriteSectors", kAscInvalidField, 0, kKeyIllegalRequest);
    const uint8_t* host = data.data;
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        const Segment& segment = *of[k];
        if (segment.track == CueSheetEntry::kLeadInTrack) {
            // The sub-channel stands last in the host's sector, so its start is counted back from
            // the end, whether or not main channel bytes precede it.
            if (segment.hostBytes >= CdSector::kSubchannelBytes)
                CollectCDText(host + segment.hostBytes - CdSector::kSubchannelBytes);
        } else if (at >= binStart_) {
            if (at < next_)
                return Fail("WriteSectors", kAscInvalidAddress, 0x02, kKeyIllegalRequest);
            // Stores what the host skipped first. With next_ at 1000 and a sector for 1150,
            // addresses 1000 to 1149 must all be generated ones; they are written, then 1150, and
            // next_ becomes 1151.
            if (!FillGeneratedSectors("WriteSectors", at, kAscInvalidAddress, 0x02))
                return false;
            if (!StoreSector(segment, at, host))
                return false;
            next_ = at + 1;
        }
        // Also moves past sectors that were not stored, those of the lead-in or in front of
        // binStart_, or the next sector would read the wrong bytes.
        host += segment.hostBytes;
    }
    ClearSense();
    return true;
}

// Entry 0 holds the texts of the disc, entry i those of the i-th cue track. Entries beyond the
// last track are dropped, and an incomplete set of packs changes nothing.
void CueBinSessionAtOnce::TakeCDTextTitles()
{
    CDTextDecoder decoder;
    decoder.AddPacks(cdTextPacks_.data(), cdTextPacks_.size());
    if (!decoder.IsComplete())
        return;
    const std::vector<CDTextTrackInfo>& infos = decoder.GetTrackInfos();
    ParsedCueSheet& sheet = Sheet();
    std::vector<ParsedCueTrack>& tracks = CueTracks();
    for (size_t i = 0; i < infos.size(); ++i) {
        KString* title = i == 0 ? &sheet.title : i <= tracks.size() ? &tracks[i - 1].title : nullptr;
        if (title == nullptr)
            break;
        *title = infos[i].title;
        (i == 0 ? sheet.performer : tracks[i - 1].performer) = infos[i].performer;
        (i == 0 ? sheet.songwriter : tracks[i - 1].songwriter) = infos[i].songwriter;
    }
}

// The titles must be in the sheet before DescribeStream writes the cue file. open_ falls only
// after that succeeds, so the host can send what is owed and flush again; sectors already filled
// in are not added twice, since next_ has passed them.
bool CueBinSessionAtOnce::Finish()
{
    // Sectors the host still owes leave the stream incomplete.
    if (!FillGeneratedSectors("FlushCache", leadOut_, kAscSequenceError, 0))
        return false;
    TakeCDTextTitles();
    if (!DescribeStream(binStart_, "FlushCache"))
        return false;
    open_ = false;
    return true;
}

}  // namespace DrvLib
