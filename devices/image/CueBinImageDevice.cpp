#include "devices/image/CueBinImageDevice.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/CDTextDecoder.h"
#include "devices/cd/CDTextPack.h"
#include "devices/cd/RawSector.h"
#include "devices/cd/SectorChecksums.h"
#include "devices/cd/SubchannelCRC.h"
#include "devices/cd/SubchannelQ.h"
#include "devices/image/ImageFiles.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"

namespace DrvLib {

namespace {

constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscInvalidParameter = 0x26;
constexpr uint8_t kAscSequenceError = 0x2C;
constexpr uint8_t kAscInvalidAddress = 0x21;
constexpr uint8_t kKeyIllegalRequest = 0x05;
constexpr uint32_t kRawSize = 2352;
constexpr uint32_t kRawWithSubchannel = 2448;
// A CD-ROM XA sector from its sub-header on without its EDC (8 + 2324 bytes).
constexpr uint32_t kMode2DataSize = 2332;
constexpr uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

MSF AbsoluteTime(int32_t lba)
{
    MSF time;
    return MakeMSF(time, lba, kMSFOffset);
}

int32_t EntryAddress(const CueSheetEntry& entry)
{
    const MSF time = entry.GetMSF();
    return MSFToFrames(time.minute, time.second, time.frame) - kMSFOffset;
}

// A 2352-byte sector of a data form from the host's bytes (null: the
// recorder's own empty sector), with sync, header and EDC/ECC where the host
// sent user data only (ECMA-130).
void ComposeBinSector(uint8_t form, int32_t lba, const uint8_t* host, uint8_t* out)
{
    const int bytes = CueSheetEntry::MainDataBytes(form);
    std::memset(out, 0, kRawSize);
    if (bytes == static_cast<int>(kRawSize)) {
        std::memcpy(out, host, kRawSize);
        return;
    }
    const int kind = (form >> 4) & 0x03;
    if (kind == 0)
        return;  // audio the recorder generates: silence
    if (host != nullptr)
        std::memcpy(out + 16, host, static_cast<size_t>(bytes));
    RawSector sector(out);
    if (kind == 1)
        sector.MakeMode1(AbsoluteTime(lba), true, true);
    else if (kind == 3)
        sector.MakeMode2Header(AbsoluteTime(lba), true);
    else if (out[16 + 2] & 0x20)
        sector.MakeMode2Form2(AbsoluteTime(lba), true, true);
    else
        sector.MakeMode2Form1(AbsoluteTime(lba), true, true);
}

bool IsAudioForm(uint8_t form) { return ((form >> 4) & 0x03) == 0; }

bool CarriesSubchannel(uint8_t form) { return (form >> 6) != 0; }

// The cue track mode of a data form; audio is CD+G in a BIN whose audio
// sectors carry their sub-channel.
int32_t CueTypeOfForm(uint8_t form, bool withSubchannel)
{
    switch ((form >> 4) & 0x03) {
    case 0:
        return withSubchannel ? CueTrackType::kCdg : CueTrackType::kAudio;
    case 1:
        return CueTrackType::kMode1_2352;
    default:
        return CueTrackType::kMode2_2352;
    }
}

void SetAudioFlags(ParsedCueTrack& track, uint8_t control, bool serialCopy)
{
    if (control & 0x04)
        return;  // data tracks carry no flags
    track.dcp = (control & 0x02) != 0;
    track.fourChannel = (control & 0x08) != 0;
    track.preEmphasis = (control & 0x01) != 0;
    track.scms = serialCopy;
}

// ISRC characters of the Q channel (IEC 60908): 0-9 digits, 17-42 letters.
char IsrcCharacter(uint32_t code)
{
    if (code < 10)
        return static_cast<char>('0' + code);
    if (code >= 17 && code <= 42)
        return static_cast<char>('A' + code - 17);
    return '?';
}

KString IsrcOfQ(const uint8_t* q)
{
    char text[13] = {};
    const uint32_t bits = LoadBE32(q + 1) >> 2;
    for (int i = 0; i < 5; ++i)
        text[i] = IsrcCharacter((bits >> (6 * (4 - i))) & 0x3F);
    for (int i = 0; i < 3; ++i) {
        text[5 + 2 * i] = static_cast<char>('0' + (q[5 + i] >> 4));
        text[6 + 2 * i] = static_cast<char>('0' + (q[5 + i] & 0x0F));
    }
    text[11] = static_cast<char>('0' + (q[8] >> 4));
    return KString(text);
}

KString McnOfQ(const uint8_t* q)
{
    char text[14] = {};
    for (int i = 0; i < 13; ++i)
        text[i] = static_cast<char>('0' + ((q[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F));
    return KString(text);
}

}  // namespace

CueBinImageDevice::CueBinImageDevice(const KString& imagePath, bool freshImage, CallBacks* sink)
    : CDImageDevice(imagePath, freshImage, sink)
{
    ParsedCueFile file;
    file.type = CueFileType::kBinary;
    file.path = imagePath;
    sheet_.files.push_back(file);
}

KString CueBinImageDevice::GetCuePath() const
{
    return KString((ImageBasePath(GetImagePath().ToAnsi()) + ".cue").c_str());
}

uint8_t CueBinImageDevice::WriteType()
{
    WriteParametersPage page;
    GetWriteParams(page.raw);
    return page.WriteType();
}

ParsedCueTrack& CueBinImageDevice::AddCueTrack(int32_t type)
{
    sheet_.files.front().tracks.emplace_back(type);
    return sheet_.files.front().tracks.back();
}

MSF CueBinImageDevice::BinTime(int64_t frames)
{
    MSF time;
    return MakeMSF(time, static_cast<int32_t>(frames), 0);
}

void CueBinImageDevice::WriteCueFile()
{
    cueWritten_ = true;
    WriteCueSheetFile(GetCuePath(), sheet_, KString());
}

int CueBinImageDevice::CompleteWriting()
{
    // A job that ended before its closing flush (or before closing its
    // track-at-once session) gets its cue sheet here, as that flush writes
    // it; then the BIN is completed.
    try {
        bool described = true;
        if (sessionAtOnce_ || raw_)
            described = FinishStream() && FlushImage("CompleteWriting");
        else if (!GetLayout().tracks.empty() &&
                 (!cueWritten_ || sheet_.files.front().tracks.size() < GetLayout().tracks.size()))
            described = CloseTrackSession(true);
        if (!described)
            return LastSenseResult(*this);
    } catch (const KException& e) {
        return e.GetCode();
    }
    return CDImageDevice::CompleteWriting();
}

void CueBinImageDevice::DiscardSideFiles()
{
    if (cueWritten_) {
        cueWritten_ = false;
        std::remove(GetCuePath().GetAnsi());
    }
}

bool CueBinImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    switch (WriteType()) {
    case 2:
        return WriteRawSectors(lba, count, data);
    case 3:
        return WriteRawStream(lba, count, data);
    default:
        // The gap behind the last track belongs in front of this one.
        if (!AppendOwedGap())
            return false;
        return WriteMode2Sectors(lba, count, data);
    }
}

bool CueBinImageDevice::WriteMode2Sectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    if (data.length / count != 2048)
        return AppendSectors(lba, count, data);
    // Mode 1 user data become whole sectors, the form every cue reader
    // takes and the one audio tracks in the same BIN share.
    OpenTrack(lba);
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        if (at < 0)
            continue;
        uint8_t sector[kRawSize];
        ComposeBinSector(0x10, at, data.data + size_t{k} * 2048, sector);
        if (!AppendBytes(sector, kRawSize, 1))
            return false;
    }
    ClearSense();
    return true;
}

// --- session at once ---------------------------------------------------------

bool CueBinImageDevice::SendCueSheet(const CueSheet& sheet)
{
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
            mcn += mcn.IsEmpty() ? entry.GetMCNText() : entry.GetMCNText().Left(6);
        } else if (entry.IsISRCEntry()) {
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
    for (size_t i = 1; i + 1 < positions.size(); ++i) {
        const Position& p = positions[i];
        if (p.track < 1 || p.track > 99 || p.lba > positions[i + 1].lba || CueSheetEntry::MainDataBytes(p.form) < 0)
            return Fail("SendCueSheet", kAscInvalidParameter, 0, kKeyIllegalRequest);
    }

    // Audio with R-W sub-channel (CD+G) makes every audio sector of the BIN
    // 2448 bytes long, so its tracks keep one sector size: audio tracks
    // without sub-channel become CD+G tracks whose R-W are empty.
    audioSubchannel_ = std::any_of(positions.begin() + 1, positions.end() - 1,
                                   [](const Position& p) { return IsAudioForm(p.form) && CarriesSubchannel(p.form); });
    segments_.clear();
    sheet_.files.front().tracks.clear();
    sheet_.catalog = mcn.GetLength() == 13 && IsValidMCN(mcn) ? mcn : KString();
    binStart_ = std::max(0, positions[1].lba);
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const Position& p = positions[i];
        Segment segment;
        segment.start = i == 0 ? INT32_MIN : p.lba;
        segment.end = positions[i + 1].lba;
        segment.track = p.track;
        segment.form = p.form;
        segment.hostBytes = static_cast<uint32_t>(CueSheetEntry::MainDataBytes(p.form)) +
                            (CarriesSubchannel(p.form) ? kSubchannelBytes : 0);
        segments_.push_back(segment);
        if (i == 0)
            continue;
        std::vector<ParsedCueTrack>& tracks = sheet_.files.front().tracks;
        if (tracks.empty() || p.track != positions[i - 1].track) {
            ParsedCueTrack& track = AddCueTrack(CueTypeOfForm(p.form, audioSubchannel_));
            SetAudioFlags(track, p.control, p.serialCopy);
            for (const auto& [number, isrc] : isrcs) {
                if (number == p.track && isrc.GetLength() == 12 && IsValidISRC(isrc))
                    track.isrc = isrc;
            }
        }
        if (p.lba >= binStart_)
            tracks.back().indexes[p.index] = BinTime(p.lba - binStart_);
    }
    leadOut_ = positions.back().lba;
    next_ = binStart_;
    cdTextPacks_.clear();
    sessionAtOnce_ = true;
    ClearSense();
    return true;
}

bool CueBinImageDevice::StoreSessionSector(const Segment& segment, int32_t lba, const uint8_t* host)
{
    uint8_t sector[kRawWithSubchannel] = {};
    ComposeBinSector(segment.form, lba, host, sector);
    if (!audioSubchannel_ || !IsAudioForm(segment.form))
        return AppendBytes(sector, kRawSize, 1);
    // CD+G: the host's sub-channel bytes as they came.
    if (host != nullptr && CarriesSubchannel(segment.form))
        std::memcpy(sector + kRawSize, host + CueSheetEntry::MainDataBytes(segment.form), kSubchannelBytes);
    return AppendBytes(sector, kRawWithSubchannel, 1);
}

bool CueBinImageDevice::FillGeneratedSectors(const char* operation, int32_t until, uint8_t asc, uint8_t ascq)
{
    for (; next_ < until; ++next_) {
        const auto segment = std::find_if(segments_.begin(), segments_.end(),
                                          [this](const Segment& s) { return next_ >= s.start && next_ < s.end; });
        // Only sectors the recorder generates itself may be skipped by the host.
        if (segment == segments_.end() || segment->hostBytes != 0)
            return Fail(operation, asc, ascq, kKeyIllegalRequest);
        if (!StoreSessionSector(*segment, next_, nullptr))
            return false;
    }
    return true;
}

void CueBinImageDevice::CollectCDText(const uint8_t* sub)
{
    if (cdTextPacks_.size() >= 255 * kCDTextPackSize)
        return;
    std::vector<uint8_t> packs;
    SubchannelToCDTextPacks(sub, kSubchannelBytes, packs);
    for (size_t at = 0; at + kCDTextPackSize <= packs.size(); at += kCDTextPackSize) {
        // The lead-in repeats the packs: one cycle is enough.
        const uint8_t* pack = packs.data() + at;
        bool seen = false;
        for (size_t k = 0; k + kCDTextPackSize <= cdTextPacks_.size() && !seen; k += kCDTextPackSize)
            seen = std::equal(pack, pack + kCDTextPackSize, cdTextPacks_.data() + k);
        if (!seen && pack[0] >= kCDTextFirstTextType && pack[0] <= kCDTextSizeInfoType)
            cdTextPacks_.insert(cdTextPacks_.end(), pack, pack + kCDTextPackSize);
    }
}

bool CueBinImageDevice::WriteRawSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (!sessionAtOnce_)
        return AppendSectors(lba, count, data);
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    // The sizes of the sectors must add up to what was sent.
    std::vector<const Segment*> of(count);
    uint64_t needed = 0;
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        const auto segment = std::find_if(segments_.begin(), segments_.end(),
                                          [at](const Segment& s) { return at >= s.start && at < s.end; });
        if (segment == segments_.end())
            return Fail("WriteSectors", kAscInvalidAddress, 0, kKeyIllegalRequest);
        of[k] = &*segment;
        needed += segment->hostBytes;
    }
    if (needed != data.length)
        return Fail("WriteSectors", kAscInvalidField, 0, kKeyIllegalRequest);
    const uint8_t* host = data.data;
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        const Segment& segment = *of[k];
        if (segment.track == CueSheetEntry::kLeadInTrack) {
            if (segment.hostBytes >= kSubchannelBytes)
                CollectCDText(host + segment.hostBytes - kSubchannelBytes);
        } else if (at >= binStart_) {
            if (at < next_)
                return Fail("WriteSectors", kAscInvalidAddress, 0x02, kKeyIllegalRequest);
            if (!FillGeneratedSectors("WriteSectors", at, kAscInvalidAddress, 0x02))
                return false;
            if (!StoreSessionSector(segment, at, host))
                return false;
            next_ = at + 1;
        }
        host += segment.hostBytes;
    }
    ClearSense();
    return true;
}

// --- raw ---------------------------------------------------------------------

void CueBinImageDevice::TakeRawQ(int32_t lba, const uint8_t* q, const uint8_t* sector)
{
    const uint8_t control = q[0] >> 4;
    const uint8_t track = FromBCD(q[1]);
    const uint8_t index = FromBCD(q[2]);
    const int32_t relative = MSFToFrames(FromBCD(q[3]), FromBCD(q[4]), FromBCD(q[5]));
    std::vector<ParsedCueTrack>& tracks = sheet_.files.front().tracks;
    if (track != rawTrack_ || tracks.empty()) {
        int32_t type = CueTrackType::kAudio;
        if (control & 0x04)
            type = sector[15] == 2 ? CueTrackType::kMode2_2352 : CueTrackType::kMode1_2352;
        SetAudioFlags(AddCueTrack(type), control, false);
        rawTrack_ = track;
        rawIndex_ = 0xFF;
    }
    if (index != rawIndex_) {
        // Index 1 begins where the track time was 0; other indexes right
        // after the last position frame (the sectors between two position
        // frames carry a catalogue number or ISRC).
        int32_t start = index == 1 ? lba - relative : (lastPosition_ == INT32_MIN ? lba : lastPosition_ + 1);
        if (start >= 0)
            tracks.back().indexes[index] = BinTime(start);
        rawIndex_ = index;
    }
    lastPosition_ = lba;
}

bool CueBinImageDevice::WriteRawStream(int32_t lba, uint16_t count, const CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr || data.length != uint32_t{count} * kRawWithSubchannel)
        return Fail("WriteSectors", kAscInvalidField, 0, kKeyIllegalRequest);
    raw_ = true;
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        const uint8_t* in = data.data + size_t{k} * kRawWithSubchannel;
        uint8_t q[kQFrameBytes];
        ReadQBits(in + kRawSize, q);
        const bool valid = CheckSubchannelCRC(q, 10);
        const uint8_t adr = q[0] & 0x0F;
        if (valid && adr == 1 && q[1] == CueSheetEntry::kLeadInTrack) {
            // The lead-in's table of contents: A2 is where the lead-out begins.
            if (q[2] == 0xA2 && rawLeadOutStart_ == INT32_MAX)
                rawLeadOutStart_ = MSFToFrames(FromBCD(q[7]), FromBCD(q[8]), FromBCD(q[9])) - kMSFOffset;
            continue;
        }
        if (valid && adr == 1 && q[1] == CueSheetEntry::kLeadOutTrack)
            rawLeadOut_ = true;
        // Only the first session's program area is stored.
        if (rawLeadOut_ || at < 0 || at >= rawLeadOutStart_)
            continue;
        if (at != static_cast<int32_t>(SectorsWritten()))
            return Fail("WriteSectors", kAscInvalidAddress, 0x02, kKeyIllegalRequest);
        uint8_t sector[kRawSize];
        std::memcpy(sector, in, kRawSize);
        // Data sectors arrive scrambled (ECMA-130 Annex B); a BIN holds them
        // as a reader sees them.
        uint8_t header[3];
        const MSF time = AbsoluteTime(at);
        header[0] = ToBCD(time.minute);
        header[1] = ToBCD(time.second);
        header[2] = ToBCD(time.frame);
        if (std::memcmp(sector, kSync, sizeof kSync) == 0 && std::memcmp(sector + 12, header, 3) != 0)
            RawSector(sector).Scramble();
        if (valid && adr == 1)
            TakeRawQ(at, q, sector);
        else if (valid && adr == 2 && IsValidMCN(McnOfQ(q)))
            sheet_.catalog = McnOfQ(q);
        else if (valid && adr == 3 && !sheet_.files.front().tracks.empty() && IsValidISRC(IsrcOfQ(q)))
            sheet_.files.front().tracks.back().isrc = IsrcOfQ(q);
        if (!AppendBytes(sector, kRawSize, 1))
            return false;
    }
    ClearSense();
    return true;
}

// --- closing -----------------------------------------------------------------

bool CueBinImageDevice::FinishStream()
{
    if (sessionAtOnce_) {
        // Sectors the host still owes leave the stream incomplete.
        if (!FillGeneratedSectors("FlushCache", leadOut_, kAscSequenceError, 0))
            return false;
        CDTextDecoder decoder;
        decoder.AddPacks(cdTextPacks_.data(), cdTextPacks_.size());
        if (decoder.IsComplete()) {
            const std::vector<CDTextTrackInfo>& infos = decoder.GetTrackInfos();
            std::vector<ParsedCueTrack>& tracks = sheet_.files.front().tracks;
            for (size_t i = 0; i < infos.size(); ++i) {
                KString* title = i == 0 ? &sheet_.title : i <= tracks.size() ? &tracks[i - 1].title : nullptr;
                if (title == nullptr)
                    break;
                *title = infos[i].title;
                (i == 0 ? sheet_.performer : tracks[i - 1].performer) = infos[i].performer;
                (i == 0 ? sheet_.songwriter : tracks[i - 1].songwriter) = infos[i].songwriter;
            }
        }
    } else if (!rawLeadOut_ || static_cast<int32_t>(SectorsWritten()) != rawLeadOutStart_) {
        return Fail("FlushCache", kAscSequenceError, 0, kKeyIllegalRequest);
    }
    // The disc's layout is the cue sheet's: each track from its index 1.
    DiscLayout& layout = Layout();
    layout = DiscLayout();
    const std::vector<ParsedCueTrack>& tracks = sheet_.files.front().tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto first = tracks[i].indexes.find(1);
        const int32_t start = first == tracks[i].indexes.end()
                                      ? 0
                                      : MSFToFrames(first->second.minute, first->second.second, first->second.frame);
        AddTrack(binStart_ + start, 0);
    }
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        const int32_t end = i + 1 < layout.tracks.size() ? layout.tracks[i + 1].startSector
                                                         : binStart_ + static_cast<int32_t>(SectorsWritten());
        layout.tracks[i].size = end - layout.tracks[i].startSector;
    }
    WriteCueFile();
    sessionAtOnce_ = raw_ = false;
    return true;
}

bool CueBinImageDevice::FlushCache(uint32_t timeoutMs, bool immediate)
{
    if (!sessionAtOnce_ && !raw_)
        return CDImageDevice::FlushCache(timeoutMs, immediate);
    if (!FinishStream())
        return false;
    return FlushImage("FlushCache");
}

bool CueBinImageDevice::CloseTrackSession(bool closeSession)
{
    if (!closeSession)
        return FinishImage();
    while (sheet_.files.front().tracks.size() < GetLayout().tracks.size()) {
        if (!FinishImage())
            return false;
    }
    WriteCueFile();
    ClearSense();
    return FlushImage("CloseTrackSession");
}

bool CueBinImageDevice::FinishImage()
{
    ParsedCueTrack& track = AddCueTrack(CueTrackType::kMode1_2352);
    track.indexes[1] = BinTime(trackStart_);
    trackStart_ = static_cast<int32_t>(SectorsWritten());
    ClearSense();
    return true;
}

// --- audio, mixed mode and Video CD ------------------------------------------

bool CueBinImageDevice::AppendMode2WithEdc(int32_t lba, uint16_t count, const CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr)
        return Fail("WriteSectors", kAscInvalidField, 0);
    const uint32_t size = data.length / count;
    std::vector<uint8_t> sector(size + 4);
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        OpenTrack(at);
        if (at < 0)
            continue;  // dropped whole, EDC included
        std::memcpy(sector.data(), data.data + size_t{k} * size, size);
        StoreLE32(sector.data() + size, ComputeEDC(sector.data(), 0, static_cast<int>(size) - 1));
        if (!AppendBytes(sector.data(), sector.size(), 1))
            return false;
    }
    ClearSense();
    return true;
}

uint32_t CueBinImageDevice::PauseLength()
{
    WriteParametersPage page;
    GetWriteParams(page.raw);
    return page.AudioPauseLength();
}

void CueBinImageDevice::OweGap(uint32_t sectors, uint32_t sectorSize)
{
    owedGap_ = sectors;
    owedGapSectorSize_ = sectorSize;
    trackStart_ = static_cast<int32_t>(SectorsWritten() + sectors);
}

bool CueBinImageDevice::AppendOwedGap()
{
    if (owedGap_ == 0)
        return true;
    const std::vector<uint8_t> empty(owedGapSectorSize_, 0);
    for (; owedGap_ > 0; --owedGap_) {
        if (!AppendBytes(empty.data(), empty.size(), 1))
            return false;
    }
    return true;
}

bool CueBinImageDevice::EndTrackAtOnceTrack(int32_t type, bool pregapIndex)
{
    ParsedCueTrack& track = AddCueTrack(type);
    if (pregapIndex && pendingPause_ > 0 && trackStart_ >= static_cast<int32_t>(pendingPause_))
        track.indexes[0] = BinTime(trackStart_ - static_cast<int32_t>(pendingPause_));
    track.indexes[1] = BinTime(trackStart_);
    // The pause of the write parameters page becomes the next track's index
    // 0; it is written when that track's first sector comes, so the last
    // track ends where its data end.
    pendingPause_ = PauseLength();
    OweGap(pendingPause_, kRawSize);
    ClearSense();
    return true;
}

bool CDAudioImageDevice::FinishImage() { return EndTrackAtOnceTrack(CueTrackType::kAudio, true); }

bool CDMixedModeImageDevice::WriteMode2Sectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (count != 0 && data.data != nullptr && data.length / count == kMode2DataSize) {
        mode2Track_ = true;
        return AppendMode2WithEdc(lba, count, data);
    }
    return CueBinImageDevice::WriteMode2Sectors(lba, count, data);
}

bool CDMixedModeImageDevice::FinishImage()
{
    const bool first = firstTrackPending_;
    firstTrackPending_ = false;
    int32_t type = first ? CueTrackType::kMode1_2352 : CueTrackType::kAudio;
    if (mode2Track_)
        type = CueTrackType::kMode2_2336;
    mode2Track_ = false;
    return EndTrackAtOnceTrack(type, !first);
}

bool CDVCDImageDevice::WriteMode2Sectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    return AppendMode2WithEdc(lba, count, data);
}

bool CDVCDImageDevice::FinishImage()
{
    AddCueTrack(CueTrackType::kMode2_2336).indexes[1] = BinTime(trackStart_);
    // 152 empty sectors stand between two tracks, written when the next
    // track begins.
    OweGap(152, 2336);
    ClearSense();
    return true;
}

}  // namespace DrvLib
