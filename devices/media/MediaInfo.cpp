/*
 * Fills a MediaInfo record from a recorder and answers smaller questions about the disc.
 * GetMediaInfo works in stages: readiness, medium type, disc information, session and track range,
 * then capacity and catalogue number. ClassifyDisc and ReadMediumIdentifier come last because they
 * rely on fields set before them. The remaining queries ask the device themselves and need no
 * filled record.
 */
#include "devices/media/MediaInfo.h"

#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/MediumCapacity.h"
#include "devices/media/SubchannelAnalysis.h"
#include "devices/media/VolumeEnd.h"
#include "devices/recorder/SenseCode.h"
#include "formats/mmc/ReplyView.h"
#include "formats/mmc/TocReply.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

#include <cstring>

namespace DrvLib {

namespace {

// Rated speeds of the ATIP A1 reference speed index (1-12).
constexpr float kAtipSpeeds[] = {0, 2, 4, 8, 10, 12, 16, 18, 24, 32, 40, 48, 52};

// Fixed-length text of bytes as they stand.
KString BytesText(const ReplyView& v, size_t at, size_t count)
{
    // The loop and the length below both stop at 15 bytes, so the last element stays zero.
    char text[16] = {};
    for (size_t i = 0; i < count && i < sizeof(text) - 1; ++i)
        text[i] = static_cast<char>(v.Get8(at + i));
    return KString(text, static_cast<int>(std::min(count, sizeof(text) - 1)));
}

// The size of reply is also the length asked of the drive, so the caller sizes the vector first.
// The view covers no more than the bytes that came back; on failure it is left as it was.
bool ReadStructure(MMDevice& device, uint8_t mediaType, uint8_t format, std::vector<uint8_t>& reply, ReplyView* view)
{
    std::fill(reply.begin(), reply.end(), 0);
    CommandBuffer buffer(reply.data(), static_cast<uint32_t>(reply.size()));
    if (!device.ReadDVDStructure(mediaType, 0, format, &buffer))
        return false;
    *view = ReplyView(reply.data(), std::min<size_t>(buffer.transferred, reply.size()));
    return true;
}

void ReadCDIdentifier(MMDevice& device, MediaInfo* info)
{
    // READ TOC/PMA/ATIP format 4: the lead-in start and the A1 speeds.
    uint8_t reply[32] = {};
    CommandBuffer buffer(reply, sizeof(reply));
    if (!device.ReadTOC(4, &buffer, 0, true, 0))
        return;
    const AtipReply atip(ReplyView(reply, std::min<size_t>(buffer.transferred, sizeof(reply))));
    info->mediumIdentifier =
            KString::FromFormat("%d %d %d", atip.LeadInStart(0), atip.LeadInStart(1), atip.LeadInStart(2));
    // Index 6 gives 16x. An index outside 1-12, or an A1 field not marked valid, leaves the speed
    // at the -1 set by ReadMediumIdentifier.
    const uint8_t speed = atip.HighestSpeedIndex();
    if (atip.A1Valid() && speed >= 1 && speed <= 12)
        info->ratedSpeed = kAtipSpeeds[speed];
}

void ReadDVDMinusIdentifier(MMDevice& device, MediaInfo* info)
{
    // Pre-recorded information (format 0Eh): manufacturer id in two parts.
    std::vector<uint8_t> reply(36);
    ReplyView v;
    // The two six-byte parts are joined without a separator.
    if (ReadStructure(device, 0, 0x0E, reply, &v))
        info->mediumIdentifier = BytesText(v, 21, 6) + BytesText(v, 29, 6);
}

void ReadDVDPlusIdentifier(MMDevice& device, MediaInfo* info)
{
    // ADIP information (format 11h): manufacturer, media type, revision.
    std::vector<uint8_t> reply(260);
    ReplyView v;
    if (!ReadStructure(device, 0, 0x11, reply, &v))
        return;
    info->mediumIdentifier = BytesText(v, 23, 8) + "-" + BytesText(v, 31, 3) + KString::FromFormat("-%02d", v.Get8(34));
    // Tested from the fastest speed down, so the first set bit wins: with bits 2 and 1 of byte 22
    // both set the disc is rated 16x. With none set it is 2.4x.
    if (v.Bit(22, 2))
        info->ratedSpeed = 16.0f;
    else if (v.Bit(22, 1))
        info->ratedSpeed = 8.0f;
    else if (v.Bit(35, 0))
        info->ratedSpeed = 4.0f;
    else
        info->ratedSpeed = 2.4f;
}

void ReadBDIdentifier(MMDevice& device, MediaInfo* info)
{
    // Disc information (BD format 0): manufacturer, type, revision.
    std::vector<uint8_t> reply(4096);
    ReplyView v;
    // The revision is padded to two digits, so 1 ends the text with "-01".
    if (ReadStructure(device, 1, 0x00, reply, &v))
        info->mediumIdentifier =
                BytesText(v, 104, 6) + "-" + BytesText(v, 110, 3) + KString::FromFormat("-%02d", v.Get8(115));
}

}  // namespace

// Only a null info and a medium that is not ready end the call with an error. The record is reset
// before the first command, and a later query that fails does not stop the stages after it.
int GetMediaInfo(MMDevice& device, MediaInfo* info)
{
    if (info == nullptr)
        return Result::BadParameter;
    *info = MediaInfo();
    if (!device.TestUnitReady(5000)) {
        // A drive that is not ready yet gets one wait and one more test before the medium counts
        // as missing.
        device.WaitForReady(3000, 5000);
        if (!device.TestUnitReady(5000))
            return Result::NoMedium;
    }
    info->mediumType = device.GetMediumType();

    DiscInformation disc;
    const bool haveDisc = ReadDiscInfo(device, &disc);
    if (haveDisc) {
        info->discStatus = disc.DiscStatus();
        info->lastSessionState = disc.LastSessionState();
    }
    // A CD takes its ranges from the TOC, other media from the disc information.
    if (info->mediumType.IsCD()) {
        std::vector<TocDescriptor> toc;
        uint8_t first = 0, last = 0;
        if (ReadToc(device, &toc, &first, &last)) {
            info->firstTrack = first;
            info->lastTrack = last;
            uint8_t sessions[TocReply::kHeaderSize + TocReply::kDescriptorSize] = {};
            CommandBuffer buffer(sessions, sizeof(sessions));
            // Format 1 puts session numbers in the header places where format 0 has track numbers.
            // A reply shorter than the header leaves the sessions at their defaults.
            if (device.ReadTOC(1, &buffer, 0, false, 0) && buffer.transferred >= TocReply::kHeaderSize) {
                info->firstSession = sessions[TocReply::kFirst];
                info->lastSession = sessions[TocReply::kLast];
            }
        }
    } else if (haveDisc) {
        // An empty last session is not counted: a field of 3 gives 2 sessions. The test for 0
        // keeps the subtraction from wrapping round.
        const uint16_t count = disc.SessionsField() != 0 && disc.LastSessionState() == DiscInformation::kSessionEmpty
                                       ? static_cast<uint16_t>(disc.SessionsField() - 1)
                                       : disc.SessionsField();
        if (count != 0) {
            const uint16_t last = disc.LastTrackField();
            info->firstSession = 1;
            info->lastSession = count;
            info->firstTrack = 1;
            // The track of an empty last session is left out too: a field of 5 gives 4.
            info->lastTrack = disc.LastSessionState() == DiscInformation::kSessionEmpty && last != 0 ? last - 1 : last;
        }
    }
    // Replaces whatever status the drive gave; with a status of 0 ClassifyDisc would return
    // kUnknown for these media.
    if (info->mediumType.IsAlwaysIncomplete())
        info->discStatus = 1;

    info->capacity = GetMediumCapacity(device);
    info->nextWritableSector = GetNextWritableSector(device);
    info->freeSectors = GetFreeSectors(device);
    info->blockSize = 2048;

    if (info->mediumType.IsCD()) {
        KString mcn;
        if (ReadDiscMCN(device, &mcn) == 0)
            info->mcn = mcn;
    }
    info->discKind = ClassifyDisc(device, *info);
    ReadMediumIdentifier(device, info);
    return 0;
}

// Sorts by medium family first and, for a CD, by session count and the modes of the first and last
// track. Tracks between those two are not probed, which saves reads on the drive.
int8_t ClassifyDisc(MMDevice& device, const MediaInfo& info)
{
    if (info.discStatus == 0)
        return DiscKind::kUnknown;
    if (!info.mediumType.IsCD()) {
        if (info.mediumType.IsDVD())
            return DiscKind::kDVD;
        if (info.mediumType.IsBD())
            return DiscKind::kBluRay;
        if (info.mediumType.IsHDDVD())
            return DiscKind::kHDDVD;
        return DiscKind::kUnknown;
    }
    const auto modeOf = [&device](int track) {
        TrackInfo t;
        // Preset because the result of GetTrackInfo is ignored: a track that cannot be read counts
        // as plain data.
        t.mode = kTrackModeData;
        GetTrackInfo(device, static_cast<int16_t>(track), &t, TrackInfoFlags::kMode);
        return t.mode;
    };
    // In a single session an audio first track settles the kind, whatever follows it. Data first
    // and audio last is mixed mode; with data at both ends the last track's mode decides.
    if (info.lastSession == 1) {
        const uint8_t first = modeOf(1);
        if (first == kTrackModeAudio)
            return DiscKind::kAudioCD;
        if (info.lastTrack == 1)
            return first == kTrackModeData ? DiscKind::kCDMode1 : DiscKind::kCDMode2;
        const uint8_t last = modeOf(info.lastTrack);
        if (last == kTrackModeAudio)
            return DiscKind::kMixedMode;
        return last == kTrackModeData ? DiscKind::kCDMode1 : DiscKind::kCDMode2;
    }
    // Two sessions make an enhanced CD only when the first track is audio and the last one is data
    // of either mode.
    if (info.lastSession == 2) {
        if (modeOf(1) != kTrackModeAudio)
            return DiscKind::kOtherCD;
        const uint8_t last = modeOf(info.lastTrack);
        return last == kTrackModeData || last == kTrackModeMode2 ? DiscKind::kEnhancedCD : DiscKind::kOtherCD;
    }
    // Reached with no known session or with more than two.
    return DiscKind::kOtherCD;
}

void ReadMediumIdentifier(MMDevice& device, MediaInfo* info)
{
    // -1 means the speed is not known. Only the ATIP and DVD plus readers replace it.
    info->ratedSpeed = -1.0f;
    switch (info->mediumType.GetIdentifier()) {
    case MediumType::Identifier::ATIP:
        ReadCDIdentifier(device, info);
        break;
    case MediumType::Identifier::DVDMinus:
        ReadDVDMinusIdentifier(device, info);
        break;
    case MediumType::Identifier::DVDPlus:
        ReadDVDPlusIdentifier(device, info);
        break;
    case MediumType::Identifier::BD:
        ReadBDIdentifier(device, info);
        break;
    case MediumType::Identifier::None:
        break;
    }
}

namespace {

// The address is packed one part to a byte and the top byte is dropped: 004F3B4Ah becomes
// 79:59:74.
bool LastSessionLocation(MMDevice& device, bool leadIn, MSF* location)
{
    DiscInformation disc;
    if (location == nullptr || !ReadDiscInfo(device, &disc))
        return false;
    // MMC-6 6.22.3.12/13: 00h, M, S, F.
    const uint32_t value = leadIn ? disc.LeadInStart() : disc.LastPossibleLeadOut();
    *location = MSF(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
    return true;
}

}  // namespace

bool GetLeadInLocation(MMDevice& device, MSF* location) { return LastSessionLocation(device, true, location); }

bool GetLastPossibleLeadOut(MMDevice& device, MSF* location) { return LastSessionLocation(device, false, location); }

// Errors arrive as a KException, since the return value has no room for them. A medium that is not
// recordable is never blank and gets no disc query.
bool IsDiscBlank(MMDevice& device)
{
    const MediumType type = device.GetMediumType();
    if (!type.IsRecordable())
        return false;
    DiscInformation disc;
    if (!ReadDiscInfo(device, &disc))
        throw KException(LastSenseResult(device));
    // The disc status settles it for CDs, for media that cannot be overwritten and for any disc
    // with status 0. An overwritable medium with another status is blank when no volume is found
    // on it, that is, when the end is 0.
    if (type.IsCD() || !type.IsOverwritable() || disc.DiscStatus() == 0)
        return disc.DiscStatus() == 0;
    uint32_t end = 0;
    const int result = GetExistingVolumeEnd(device, &end);
    if (result != 0)
        throw KException(result);
    return end == 0;
}

// Goes by the disc status alone, so an overwritable medium without a volume can be blank for
// IsDiscBlank and still not empty here. On failure notEmpty keeps the caller's value.
int IsDiscNotEmpty(MMDevice& device, bool* notEmpty)
{
    if (notEmpty == nullptr)
        return Result::GeneralError;
    DiscInformation disc;
    if (!ReadDiscInfo(device, &disc))
        return LastSenseResult(device);
    *notEmpty = disc.DiscStatus() != 0;
    return 0;
}

bool IsDeviceBusy(MMDevice& device) { return device.GetStatus().IsDeviceBusy(); }

}  // namespace DrvLib
