// SectorTransfer: reading and writing sectors.
#include "testing/SectorTransfer.h"

#include "testing/CdSectorCoder.h"
#include "testing/CdSubchannel.h"

#include <cstring>

namespace Testing {

namespace {

// Why a sector cannot be read: beyond the recorded area, or never written inside it.
SenseCode UnreadableSense(const EmulatedMedium& medium, int32_t lba)
{
    // The recorded end is exclusive: with an end of 1000, sector 1000 is out of range, while a
    // hole at 999 is an unrecovered read error.
    if (lba < 0 || lba >= medium.GetRecordedEnd())
        return Sense::kLbaOutOfRange;
    return Sense::kUnrecoveredRead;
}

// Fetches one stored sector for both Read and ReadCd. Randomly writable media are checked against
// format state and capacity, and a block that was never written is no error there; on other media
// a failed read is turned into a sense code by UnreadableSense.
MmcResult ReadRaw(const EmulatedMedium& medium, int32_t lba, uint8_t* sector)
{
    const Recording recording = medium.GetProfile().recording;
    if (recording == Recording::Random) {
        // Tested before the range, so an unformatted medium gives the same answer for every
        // address.
        if (medium.GetProfile().needsFormat && !medium.IsFormatted())
            return Sense::kMediumNotFormatted;
        if (lba < 0 || lba >= medium.GetCapacity())
            return Sense::kLbaOutOfRange;
        medium.ReadSector(lba, sector);
        return std::nullopt;
    }
    if (!medium.ReadSector(lba, sector))
        return UnreadableSense(medium, lba);
    return std::nullopt;
}

}  // namespace

void SectorTransfer::Reset()
{
    discAtOnce_.Reset();
    // INT32_MIN means that no test write is running; the next one then takes its start from the
    // open track.
    testWriteNext_ = INT32_MIN;
}

// On an error *moved still counts the whole sectors copied before it, so the caller can report a
// partial data phase.
MmcResult SectorTransfer::Read(const EmulatedMedium& medium, int32_t lba, uint32_t count, uint8_t* out, size_t length,
                               size_t* moved)
{
    *moved = 0;
    // Sized by the medium's stored sector, which for a CD is larger than the 2048 bytes handed
    // out.
    std::vector<uint8_t> sector(medium.Sectors().GetSectorSize());
    for (uint32_t i = 0; i < count; ++i) {
        // A short buffer ends the loop without an error: with length 5000 and count 3, two sectors
        // fit (4096) and the third would need 6144. The cast comes first so that the product is
        // not computed in 32 bits.
        if ((static_cast<size_t>(i) + 1) * 2048 > length)
            break;
        const int32_t at = lba + static_cast<int32_t>(i);
        if (MmcResult r = ReadRaw(medium, at, sector.data()))
            return r;
        size_t offset = 0;
        size_t size = 2048;
        // Only CD sectors need their user data located; one whose user data is not exactly 2048
        // bytes cannot be returned by this command. Other media keep offset 0.
        if (medium.IsCd() && (!CdSectorCoder::GetUserData(sector.data(), offset, size) || size != 2048))
            return Sense::kIllegalModeForTrack;
        std::memcpy(out + *moved, sector.data() + offset, 2048);
        *moved += 2048;
    }
    return std::nullopt;
}

void SectorTransfer::GetRawSubchannel(const EmulatedMedium& medium, int32_t lba, uint8_t* raw96)
{
    // Recorded sub-channel takes precedence; everything below is synthesized from the track
    // layout.
    if (medium.Subchannel().Read(lba, raw96))
        return;
    const MediumTrack* t = medium.FindTrackAt(lba);
    QFrame q;
    bool pause = false;
    if (!t) {
        // An address outside all tracks is presented as lead-out: track number AA, index 1, with
        // relative time counted from the recorded end.
        q = CdSubchannel::MakePosition(4, 0xAA, 1, lba - medium.GetRecordedEnd(), lba);
        pause = true;
    } else if (lba % 100 == 50 && medium.mcn.size() == 13) {
        // The catalogue number takes sectors 50, 150, 250 and so on, and the ISRC 25, 125, 225, so
        // the frames between them still carry the position. Negative addresses never match, since
        // the remainder keeps their sign.
        q = CdSubchannel::MakeMcn(t->control, medium.mcn, lba);
    } else if (lba % 100 == 25 && t->isrc.size() == 12) {
        q = CdSubchannel::MakeIsrc(t->control, t->isrc, lba);
    } else if (lba < t->start) {
        // In the pregap the index is 0 and relative time counts down: 150 sectors before the start
        // gives 150, the last pregap sector gives 1.
        q = CdSubchannel::MakePosition(t->control, static_cast<uint8_t>(t->number), 0, t->start - lba, lba);
        pause = true;
    } else {
        // Index 1 starts with the track, and each listed start already reached adds one: with
        // starts 1000 and 2000, sector 1500 has index 2.
        uint8_t index = 1;
        for (int32_t start : t->indexes) {
            if (lba >= start)
                ++index;
        }
        q = CdSubchannel::MakePosition(t->control, static_cast<uint8_t>(t->number), index, lba - t->start, lba);
    }
    CdSubchannel::Interleave(pause, q, raw96);
}

// Measures by really reading one sector with any type allowed, so the result cannot drift from
// ReadCd. Zero means either that the read failed or that nothing was selected.
size_t SectorTransfer::ReadCdSectorSize(const EmulatedMedium& medium, int32_t lba, uint8_t fields, uint8_t subChannel)
{
    std::vector<uint8_t> out;
    if (ReadCd(medium, lba, 1, 0, fields, subChannel, out))
        return 0;
    return out.size();
}

// Appends to out without clearing it; on an error the sectors already appended stay there.
MmcResult SectorTransfer::ReadCd(const EmulatedMedium& medium, int32_t lba, uint32_t count, uint8_t sectorType,
                                 uint8_t fields, uint8_t subChannel, std::vector<uint8_t>& out)
{
    if (!medium.IsCd())
        return Sense::kCannotReadIncompatible;
    if (subChannel == 3 || subChannel > 4 || sectorType > 5)
        return Sense::kInvalidFieldInCdb;
    // For a Mode 1 sector, fields 0xF8 selects sync 12, header 4, user data 2048 and EDC/ECC 288,
    // together the full 2352 bytes; 0x10 selects the 2048 user bytes alone.
    const bool sync = fields & 0x80;
    const uint8_t headers = (fields >> 5) & 0x03;
    const bool user = fields & 0x10;
    const bool edc = fields & 0x08;
    const uint8_t c2 = (fields >> 1) & 0x03;
    uint8_t sector[CdSectorCoder::kRawSize];
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        if (MmcResult r = ReadRaw(medium, at, sector))
            return r;
        const int mode = CdSectorCoder::GetMode(sector);
        const bool form2 = mode == 2 && CdSectorCoder::IsForm2(sector);
        const MediumTrack* track = medium.FindTrackAt(at);
        // XA sectors carry their 4-byte sub-header twice, at 16 and 20. On a Mode 2 data track,
        // differing copies mean there is no sub-header and the sector is formless.
        const bool formless = mode == 2 && track && track->dataMode == 2 && (track->control & 0x04) &&
                              std::memcmp(sector + 16, sector + 20, 4) != 0;
        // Uses the numbering of the CDB's sector type: 1 audio, 2 Mode 1, 3 Mode 2 formless, 4
        // Form 1, 5 Form 2. Mode 0 and sectors without a recognized mode are handled as audio.
        int type = mode < 0 || mode == 0 ? 1 : mode == 1 ? 2 : formless ? 3 : form2 ? 5 : 4;
        if (sectorType != 0 && sectorType != type)
            return Sense::kIllegalModeForTrack;
        auto put = [&out, &sector](size_t offset, size_t n) {
            out.insert(out.end(), sector + offset, sector + offset + n);
        };
        // Audio has no sync, header or EDC, so only the user data bit has an effect and yields the
        // whole sector.
        if (type == 1) {
            if (user)
                put(0, CdSectorCoder::kRawSize);
        } else {
            if (sync)
                put(0, 12);
            if (headers & 1)
                put(12, 4);
            const bool xa = type == 4 || type == 5;
            if ((headers & 2) && xa)
                put(16, 8);
            if (user) {
                if (type == 2)
                    put(16, 2048);
                else if (type == 3)
                    put(16, 2336);
                else
                    put(24, type == 4 ? 2048 : 2324);
            }
            // Formless sectors add nothing here, because their 2336 user bytes already reach the
            // end of the sector at 2352.
            if (edc) {
                if (type == 2)
                    put(2064, 288);
                else if (type == 4)
                    put(2072, 280);
                else if (type == 5)
                    put(2348, 4);
            }
        }
        // One C2 bit per byte of the sector makes 294 bytes; the longer form is 296. Zeros report
        // no errors.
        if (c2)
            out.insert(out.end(), c2 == 1 ? 294 : 296, 0);
        if (subChannel != 0) {
            uint8_t raw[96];
            GetRawSubchannel(medium, at, raw);
            if (subChannel == 1) {
                out.insert(out.end(), raw, raw + 96);
            } else if (subChannel == 2) {
                uint8_t q16[16];
                CdSubchannel::FormatQ(CdSubchannel::ExtractQ(raw), q16);
                out.insert(out.end(), q16, q16 + 16);
            } else {
                // Clears the P and Q bits (7 and 6) and leaves R to W.
                for (uint8_t b : raw)
                    out.push_back(b & 0x3F);
            }
        }
    }
    return std::nullopt;
}

MmcResult SectorTransfer::SendCueSheet(EmulatedMedium& medium, const ModePages& pages, const uint8_t* data,
                                       size_t length)
{
    // The mode page must already select write type 2 before the cue sheet is sent.
    if (pages.GetWriteType() != 2)
        return Sense::kSequenceError;
    return discAtOnce_.LoadCueSheet(data, length, medium);
}

MmcResult SectorTransfer::Write(EmulatedMedium& medium, const ModePages& pages, int32_t lba, uint32_t count,
                                const uint8_t* data, size_t length)
{
    // A zero-length write succeeds before the medium or the write parameters are looked at.
    if (count == 0)
        return std::nullopt;
    if (medium.GetProfile().recording == Recording::ReadOnly)
        return Sense::kCannotWriteIncompatible;
    if (medium.IsCd()) {
        switch (pages.GetWriteType()) {
        case 2:
            // Needed for test writes too, which then succeed without recording anything.
            if (!discAtOnce_.HasCueSheet())
                return Sense::kSequenceError;
            if (pages.GetTestWrite())
                return std::nullopt;
            return discAtOnce_.WriteSession(medium, lba, count, data, length);
        case 3:
            if (pages.GetTestWrite())
                return std::nullopt;
            return discAtOnce_.WriteRaw(medium, pages.GetDataBlockType(), lba, count, data, length);
        default:
            return WriteTrackAtOnce(medium, pages, lba, count, data, length);
        }
    }
    if (length != static_cast<size_t>(count) * 2048)
        return Sense::kInvalidFieldInCdb;
    // The test-write flag counts only for these media; on other non-CD media it is ignored and the
    // data is recorded.
    const bool test = pages.GetTestWrite() &&
                      (medium.GetKind() == MediumKind::DvdR || medium.GetKind() == MediumKind::DvdRDualLayer ||
                       medium.GetKind() == MediumKind::DvdRwSequential);
    if (test)
        return TestWrite(medium, lba, count);
    // Checked before the first sector is stored, so a refused write changes nothing; CommitWrite
    // follows once all sectors are in place.
    if (MmcResult r = medium.CheckWrite(lba, count))
        return r;
    for (uint32_t i = 0; i < count; ++i)
        medium.Sectors().Write(lba + static_cast<int32_t>(i), data + static_cast<size_t>(i) * 2048);
    medium.CommitWrite(lba, count);
    return std::nullopt;
}

MmcResult SectorTransfer::TestWrite(const EmulatedMedium& medium, int32_t lba, uint32_t count)
{
    const MediumTrack* open = medium.GetInvisibleTrack();
    // The first test write adopts the open track's next writable address. If that is 0, a write of
    // 32 sectors moves the position to 32 and the next must start there; a refused write leaves it
    // unmoved.
    if (testWriteNext_ == INT32_MIN && open)
        testWriteNext_ = open->nextWritable;
    if (lba != testWriteNext_)
        return Sense::kInvalidWriteAddress;
    testWriteNext_ += static_cast<int32_t>(count);
    return std::nullopt;
}

MmcResult SectorTransfer::WriteTrackAtOnce(EmulatedMedium& medium, const ModePages& pages, int32_t lba, uint32_t count,
                                           const uint8_t* data, size_t length)
{
    const uint8_t blockType = pages.GetDataBlockType();
    const uint32_t size = DataBlockSize(blockType);
    // Accepts block type 0 (raw 2352 bytes) and types from 8 up that have a size; types 1 to 7 are
    // refused in this write type.
    if (size == 0 || (blockType != 0 && blockType < 8))
        return Sense::kIllegalModeForTrack;
    if (length != static_cast<size_t>(count) * size)
        return Sense::kInvalidFieldInCdb;
    if (pages.GetTestWrite())
        return TestWrite(medium, lba, count);
    if (MmcResult r = medium.CheckWrite(lba, count))
        return r;
    const uint8_t control = pages.GetTrackMode();
    const uint8_t dataMode = blockType == 0 ? 0 : blockType == 8 ? 1 : 2;
    if (const MediumTrack* track = medium.FindTrackAt(lba)) {
        // Once a track holds data, its data/audio bit (0x04) can no longer change; an empty track
        // still takes either.
        if (track->nextWritable > track->start && (track->control & 0x04) != (control & 0x04))
            return Sense::kIllegalModeForTrack;
    }
    // The third byte is the XA submode: 0x08 marks data, 0x20 marks Form 2.
    static const uint8_t kForm1Subheader[4] = {0, 0, 0x08, 0};
    static const uint8_t kForm2Subheader[4] = {0, 0, 0x20, 0};
    uint8_t sector[CdSectorCoder::kRawSize];
    uint8_t padded[2336];
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const uint8_t* in = data + static_cast<size_t>(i) * size;
        switch (blockType) {
        case 0:
            std::memcpy(sector, in, CdSectorCoder::kRawSize);
            break;
        case 8:
            CdSectorCoder::EncodeMode1(at, in, sector);
            break;
        case 9:
            CdSectorCoder::EncodeMode2Formless(at, in, sector);
            break;
        case 10:
            CdSectorCoder::EncodeMode2Form1(at, kForm1Subheader, in, sector);
            break;
        case 11:
            // The block starts with both copies of the sub-header; the encoder gets the first, and
            // user data begins after 8 bytes.
            CdSectorCoder::EncodeMode2Form1(at, in, in + 8, sector);
            break;
        case 12:
            CdSectorCoder::EncodeMode2Form2(at, kForm2Subheader, in, sector);
            break;
        default:  // 13: sub-header and 2324 bytes, either form
            // The 2332 input bytes are an 8-byte sub-header and 2324 of data; the last 4 of the
            // 2336 stay zero.
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, in, 2332);
            CdSectorCoder::EncodeMode2FromSubheader(at, padded, sector);
            break;
        }
        medium.Sectors().Write(at, sector);
    }
    const MediumTrack* before = medium.FindTrackAt(lba);
    // Must be evaluated before CommitWrite, which advances the track's next writable address.
    const bool firstWrite = before && before->nextWritable == before->start;
    medium.CommitWrite(lba, count, control, dataMode);
    if (firstWrite) {
        // The catalogue number is taken over only with a track's first write, and an empty one
        // leaves the medium's value alone.
        const std::string mcn = pages.GetMcn();
        if (!mcn.empty())
            medium.mcn = mcn;
    }
    return std::nullopt;
}

MmcResult SectorTransfer::Flush(EmulatedMedium& medium, const ModePages& pages)
{
    // A flush also ends a run of test writes, so the next one starts again from the open track.
    testWriteNext_ = INT32_MIN;
    if (discAtOnce_.HasCueSheet() && !pages.GetTestWrite())
        return discAtOnce_.FinishSession(medium, pages.GetMultiSession() != 0, pages.GetSessionFormat());
    if (discAtOnce_.HasRawData())
        return discAtOnce_.FinishRaw(medium);
    // Reached with a cue sheet only after a test write: the sheet is dropped and no session is
    // finished.
    discAtOnce_.Reset();
    return std::nullopt;
}

}  // namespace Testing
