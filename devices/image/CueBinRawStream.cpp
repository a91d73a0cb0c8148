#include "devices/image/CueBinRawStream.h"

#include <cstring>

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/RawSector.h"
#include "devices/cd/SubchannelCRC.h"
#include "devices/cd/SubchannelQ.h"
#include "formats/cd/CueTrackTypes.h"
#include "foundation/ByteOrder.h"

namespace DrvLib {

namespace {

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

// Whether a sector that begins with the sync carries another header than
// its address would: a data sector as written, scrambled (ECMA-130 Annex B).
bool IsScrambledData(const uint8_t* sector, int32_t lba)
{
    MSF time;
    MakeMSF(time, lba, kMSFOffset);
    const uint8_t header[3] = {ToBCD(time.minute), ToBCD(time.second), ToBCD(time.frame)};
    return std::memcmp(sector, CdSector::kSync, sizeof CdSector::kSync) == 0 &&
           std::memcmp(sector + CdSector::kHeaderOffset, header, sizeof header) != 0;
}

}  // namespace

void CueBinRawStream::TakeQ(int32_t lba, const uint8_t* q, const uint8_t* sector)
{
    const uint8_t control = q[0] >> 4;
    const uint8_t track = FromBCD(q[1]);
    const uint8_t index = FromBCD(q[2]);
    const int32_t relative = MSFToFrames(FromBCD(q[3]), FromBCD(q[4]), FromBCD(q[5]));
    std::vector<ParsedCueTrack>& tracks = CueTracks();
    if (track != track_ || tracks.empty()) {
        int32_t type = CueTrackType::kAudio;
        if (control & 0x04) {
            const bool mode2 = sector[CdSector::kModeOffset] == LayoutOf(SectorForm::Mode2Formless).mode;
            type = mode2 ? CueTrackType::kMode2_2352 : CueTrackType::kMode1_2352;
        }
        SetTrackFlags(AddCueTrack(type), control, false);
        track_ = track;
        index_ = 0xFF;
    }
    if (index != index_) {
        // Index 1 begins where the track time was 0; other indexes right
        // after the last position frame (the sectors between two position
        // frames carry a catalogue number or ISRC).
        int32_t start = index == 1 ? lba - relative : (lastPosition_ == INT32_MIN ? lba : lastPosition_ + 1);
        if (start >= 0)
            tracks.back().indexes[index] = BinTime(start);
        index_ = index;
    }
    lastPosition_ = lba;
}

bool CueBinRawStream::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (count == 0 || data.data == nullptr || data.length != uint32_t{count} * CdSector::kWithSubchannelBytes)
        return Fail("WriteSectors", kAscInvalidField, 0, kKeyIllegalRequest);
    open_ = true;
    for (uint16_t k = 0; k < count; ++k) {
        const int32_t at = lba + k;
        const uint8_t* in = data.data + size_t{k} * CdSector::kWithSubchannelBytes;
        uint8_t q[kQFrameBytes];
        ReadQBits(in + CdSector::kBytes, q);
        const bool valid = CheckSubchannelCRC(q, 10);
        const uint8_t adr = q[0] & 0x0F;
        // One BIN with its cue sheet describes one session: its readers
        // take every track for the first session's, at the BIN position
        // the cue sheet gives, so a later session would not read where it
        // lies. A lead-in that points to a next session (point B0 of its
        // mode-5 Q), or one that follows stored sectors, is refused before
        // that session is stored.
        if (valid && q[1] == CueSheetEntry::kLeadInTrack &&
            ((adr == kAdrMode5 && q[2] == kPointNextSession) || (adr == 1 && (leadOut_ || SectorsWritten() > 0)))) {
            LogError(KString("A disc of several sessions cannot be written raw into a BIN with its cue sheet, "
                             "which holds one session"));
            return Fail("WriteSectors (a disc of several sessions)", kAscCannotWriteMedium, kAscqIncompatibleFormat,
                        kKeyIllegalRequest);
        }
        if (valid && adr == 1 && q[1] == CueSheetEntry::kLeadInTrack) {
            // The lead-in's table of contents: A2 is where the lead-out begins.
            if (q[2] == 0xA2 && leadOutStart_ == INT32_MAX)
                leadOutStart_ = MSFToFrames(FromBCD(q[7]), FromBCD(q[8]), FromBCD(q[9])) - kMSFOffset;
            continue;
        }
        if (valid && adr == 1 && q[1] == CueSheetEntry::kLeadOutTrack)
            leadOut_ = true;
        // The program area is stored; the lead-out is not.
        if (leadOut_ || at < 0 || at >= leadOutStart_)
            continue;
        if (at != static_cast<int32_t>(SectorsWritten()))
            return Fail("WriteSectors", kAscInvalidAddress, 0x02, kKeyIllegalRequest);
        uint8_t sector[CdSector::kBytes];
        std::memcpy(sector, in, sizeof sector);
        // A BIN holds data sectors as a reader sees them.
        if (IsScrambledData(sector, at))
            RawSector(sector).Scramble();
        if (valid && adr == 1)
            TakeQ(at, q, sector);
        else if (valid && adr == 2 && IsValidMCN(McnOfQ(q)))
            Sheet().catalog = McnOfQ(q);
        else if (valid && adr == 3 && !CueTracks().empty() && IsValidISRC(IsrcOfQ(q)))
            CueTracks().back().isrc = IsrcOfQ(q);
        if (!AppendBytes(sector, sizeof sector, 1))
            return false;
    }
    ClearSense();
    return true;
}

bool CueBinRawStream::Finish()
{
    if (!leadOut_ || static_cast<int32_t>(SectorsWritten()) != leadOutStart_)
        return Fail("FlushCache", kAscSequenceError, 0, kKeyIllegalRequest);
    if (!DescribeStream(0, "FlushCache"))
        return false;
    open_ = false;
    return true;
}

}  // namespace DrvLib
