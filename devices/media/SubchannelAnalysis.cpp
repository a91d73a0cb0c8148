/*
 * Finds a CD track's index points, pregap, ISRC and copy flags from the Q sub-channel, and the
 * disc's catalogue number. ReadQPosition is the base of the index searches: it returns the next
 * frame that carries a track and index number. IndexPositions runs the searches in a fixed order,
 * count first, since the count sizes the list and each index start bounds the search for the next.
 * An image-file device answers from its own data instead. The searches use internal codes that
 * ToResult translates for callers, and ReadCDTrackMarks gathers one track's marks, keeping what
 * could be read.
 */
#include "devices/media/SubchannelAnalysis.h"

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/MSF.h"
#include "devices/image/VDImageDevice.h"
#include "foundation/ByteOrder.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

#include <algorithm>

namespace DrvLib {

namespace {

// READ CD (MMC-6 6.19): byte 9 and sub-channel selection 2, formatted Q.
constexpr uint8_t kQFields = 0x40;
constexpr uint8_t kFormattedQ = 2;
constexpr int kQBytes = 16;
// Counted over one ReadQPosition call, so the eleventh out-of-range sector ends it.
constexpr int kMaxRangeErrors = 10;
constexpr int32_t kSecond = 75;
constexpr int32_t kPregapStep = 150;
// 199 windows of 150 sectors reach about 29,850 sectors, or 398 seconds, back from the track
// start.
constexpr int kPregapTries = 199;
constexpr int kIsrcSectors = 100;

// Results of the searches, before they become result codes.
enum Inner { kOk = 0, kProbeFailed = 1, kBadTrack = 2, kTooManyRangeErrors = 3, kNothingFound = 4, kContradiction = 5 };

int ToResult(int inner)
{
    // A bad track, too many range errors and an empty search share the default, so callers cannot
    // tell them apart.
    switch (inner) {
    case kOk:
        return Result::Success;
    case kProbeFailed:
        return Result::GeneralError;
    case kContradiction:
        return Result::NotSupported;
    default:
        return Result::NotAllowed;
    }
}

// Search errors from a ReadQPosition result other than found or none.
int InnerOf(int position)
{
    // Callers deal with kFound and kNoPositionFrame first, so the default case stands for a read
    // error.
    switch (position) {
    case QPosition::kBadRange:
        return kProbeFailed;
    case QPosition::kOutOfRange:
        return kTooManyRangeErrors;
    default:
        return kContradiction;
    }
}

// The size test matters because a default TrackInfo has mode 0, which is audio; without it an
// unfilled record would pass.
bool IsAudioTrack(const TrackInfo& track) { return track.mode == kTrackModeAudio && track.size != 0; }

// Walks back from the track's last sector in steps of 75 until a frame of this track turns up,
// then reads that second forwards for the last index in it. The count includes index 0: a highest
// index of 3 gives 4.
int CountIndexes(MMDevice& device, const TrackInfo& track, int* count)
{
    if (!IsAudioTrack(track))
        return kBadTrack;
    if (auto* image = dynamic_cast<VDImageDevice*>(&device))
        return image->GetIndexCount(track.trackNumber, *count);
    const int number = track.trackNumber;
    const int32_t start = static_cast<int32_t>(track.startSector);
    const int32_t size = static_cast<int32_t>(track.size);
    int32_t end = start + size - 1;
    for (int32_t position = end; position > start; position -= kSecond) {
        int index = 0, found = 0;
        int32_t sector = 0;
        const int r = ReadQPosition(device, position, start + size, &index, &found, &sector);
        if (r == QPosition::kBadRange)
            return kProbeFailed;
        if (r == QPosition::kReadError)
            return kContradiction;
        // Frames near the end can already belong to the next track. Those, and stretches without a
        // position frame, just move the search back a second.
        if (r != QPosition::kFound || found == number + 1)
            continue;
        if (found != number)
            return kContradiction;
        // Later sectors gave no frame of this track, so the scan can stop here. For a track whose
        // last sector, 1999, matches at once, it covers 1924 to 1998.
        end = std::min(end, position + kSecond - 1);
        int last = index;
        // With end below 75 the scan would begin at a negative sector.
        if (position > start && end > kSecond - 1) {
            // The last second of the track, forward, for the highest index.
            last = -1;
            for (int32_t s = end - kSecond; s < end;) {
                const int q = ReadQPosition(device, s, end, &index, &found, &sector);
                if (q == QPosition::kBadRange)
                    return kProbeFailed;
                if (q == QPosition::kReadError)
                    return kContradiction;
                if (q != QPosition::kFound || found != number)
                    break;
                last = index;
                s = sector + 1;
            }
        }
        if (last < 0)
            return kNothingFound;
        // A count from this path is therefore at least 2, so IndexPositions can write element 0
        // and leave element 1 as the track start.
        if (last < 1)
            return kBadTrack;
        *count = last + 1;
        return kOk;
    }
    return kNothingFound;
}

// Where the pregap (index 0) of a track that does not start at 0 begins:
// backwards in windows of two seconds for the previous track's last frame,
// then forward to the first frame of this track.
int FindPregap(MMDevice& device, int number, int32_t start, int32_t* pregap)
{
    int32_t searchStart = 0, windowEnd = start;
    bool located = false;
    for (int k = 0; k < kPregapTries && !located; ++k) {
        windowEnd = start - kPregapStep * k;
        // The extra sector makes neighbouring windows overlap by one: with start 10000 the first
        // covers 9849 to 9999, the second 9699 to 9849.
        const int32_t windowStart = std::max(0, windowEnd - kPregapStep - 1);
        searchStart = windowStart;
        if (windowEnd <= 0)
            break;
        int index = 0, found = 0;
        int32_t sector = 0;
        const int r = ReadQPosition(device, windowStart, windowEnd, &index, &found, &sector);
        if (r == QPosition::kNoPositionFrame)
            continue;
        if (r != QPosition::kFound)
            return InnerOf(r);
        // The last frame of an earlier track in the window.
        for (int32_t s = sector; found < number;) {
            // Moves on with each frame of an earlier track, so it ends up just behind the last one
            // seen. A failed read ends the loop and keeps that value.
            searchStart = s + 1;
            located = true;
            if (ReadQPosition(device, s + 1, windowEnd, &index, &found, &s) != QPosition::kFound)
                break;
        }
    }
    *pregap = searchStart;
    for (int32_t probe = searchStart; probe < windowEnd;) {
        int index = 0, found = 0;
        int32_t sector = 0;
        const int r = ReadQPosition(device, probe, windowEnd, &index, &found, &sector);
        if (r == QPosition::kNoPositionFrame)
            break;
        if (r != QPosition::kFound)
            return InnerOf(r);
        // Taking probe, not the sector found, counts frames without a position as pregap. If 9849
        // ends the previous track, 9850 carries an ISRC and 9851 is this track's first position
        // frame, the pregap begins at 9850.
        if (found == number) {
            *pregap = probe;
            break;
        }
        probe = sector + 1;
    }
    return kOk;
}

// The start of index n by bisection between lo (an earlier index) and hi
// (where index n or a later one stands).
int FindIndexStart(MMDevice& device, int32_t lo, int32_t hi, int n, int32_t* position)
{
    // lo stays below index n; hi is the best start so far, or the range end. With index 2 from
    // 1500 on, between 1000 and 2000, hi drops to 1500 at the first step and lo climbs from 1250
    // to 1499.
    while (hi > lo + 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        int index = 0, found = 0;
        int32_t sector = 0;
        const int r = ReadQPosition(device, mid, hi, &index, &found, &sector);
        if (r == QPosition::kNoPositionFrame) {
            hi = mid;
        } else if (r != QPosition::kFound) {
            return InnerOf(r);
        } else if (index < n) {
            // The frame found lies between mid and hi - 1, so either bound moves in each pass and
            // the loop ends.
            lo = sector;
        } else {
            hi = sector;
        }
    }
    *position = hi;
    return kOk;
}

int IndexPositions(MMDevice& device, const TrackInfo& track, std::vector<int32_t>* positions)
{
    positions->clear();
    if (!IsAudioTrack(track))
        return kBadTrack;
    if (auto* image = dynamic_cast<VDImageDevice*>(&device)) {
        const int r = image->GetIndexPositions(track.trackNumber, *positions);
        return r == 2 ? kNothingFound : r;
    }
    int count = 0;
    if (const int r = CountIndexes(device, track, &count))
        return r;
    const int32_t start = static_cast<int32_t>(track.startSector);
    const int32_t end = start + static_cast<int32_t>(track.size);
    positions->assign(size_t(count), start);
    // A track at sector 0 has its pregap before LBA 0, where the backward search does not go, so
    // the standard two seconds are entered.
    if (start == 0) {
        (*positions)[0] = -kPregapStep;
    } else if (const int r = FindPregap(device, track.trackNumber, start, &(*positions)[0])) {
        return r;
    }
    // Index 1 is the track start already filled in. Each later search begins at the index before
    // it, so the order must be ascending.
    for (int n = 2; n < count; ++n) {
        if (const int r = FindIndexStart(device, (*positions)[size_t(n) - 1], end, n, &(*positions)[size_t(n)]))
            return r;
    }
    return kOk;
}

}  // namespace

// Reads from first up to, not including, end. The outputs are set just for kFound; an empty range
// gives kNoPositionFrame, a reversed one kBadRange.
int ReadQPosition(MMDevice& device, int32_t first, int32_t end, int* index, int* track, int32_t* sector)
{
    if (first > end)
        return QPosition::kBadRange;
    int rangeErrors = 0;
    for (int32_t s = first; s < end; ++s) {
        uint8_t q[kQBytes] = {};
        CommandBuffer buffer(q, sizeof q);
        if (device.ReadCD(static_cast<uint32_t>(s), 1, kQFields, kFormattedQ, &buffer)) {
            // The low nibble is the frame's kind: 1 is a position, while catalogue number and ISRC
            // frames have other values and are passed over.
            if ((q[0] & 0x0F) != 1)
                continue;
            // Track and index numbers are BCD in the Q channel.
            *track = FromBCD(q[1]);
            *index = FromBCD(q[2]);
            *sector = s;
            return QPosition::kFound;
        }
        const uint8_t* sense = device.GetSenseData();
        // Sense 21h/00h means an address out of range. A few such sectors are skipped; any other
        // error ends the read at once.
        if (sense[12] == 0x21 && sense[13] == 0x00) {
            if (++rangeErrors > kMaxRangeErrors)
                return QPosition::kOutOfRange;
            continue;
        }
        return QPosition::kReadError;
    }
    return QPosition::kNoPositionFrame;
}

int GetTrackIndexCount(MMDevice& device, const TrackInfo& track, int* count)
{
    *count = 0;
    return ToResult(CountIndexes(device, track, count));
}

int GetTrackIndexPositions(MMDevice& device, const TrackInfo& track, std::vector<int32_t>* positions)
{
    return ToResult(IndexPositions(device, track, positions));
}

// The first ISRC frame within the track's first 100 sectors decides. *isrc can hold an invalid
// text when the result is NotAllowed, so callers must go by the result.
int ReadTrackISRC(MMDevice& device, const TrackInfo& track, KString* isrc)
{
    if (!IsAudioTrack(track))
        return Result::NotAllowed;
    if (auto* image = dynamic_cast<VDImageDevice*>(&device)) {
        const std::vector<TrackLayout>& tracks = image->GetLayout().tracks;
        if (track.trackNumber == 0 || track.trackNumber > tracks.size())
            return Result::NotAllowed;
        *isrc = tracks[track.trackNumber - 1u].isrc;
        return !isrc->IsEmpty() && IsValidISRC(*isrc) ? Result::Success : Result::NotAllowed;
    }
    for (int i = 0; i < kIsrcSectors && uint32_t(i) < track.size; ++i) {
        uint8_t q[kQBytes] = {};
        CommandBuffer buffer(q, sizeof q);
        if (!device.ReadCD(track.startSector + uint32_t(i), 1, kQFields, kFormattedQ, &buffer))
            return Result::NotSupported;
        if ((q[0] & 0x0F) != 3)
            continue;
        // Five 6-bit characters in the 30 high bits of bytes 1-4, seven
        // 4-bit digits in the 28 high bits of bytes 5-8 (IEC 60908 17.5.2).
        const uint32_t letters = LoadBE32(q + 1);
        const uint32_t digits = LoadBE32(q + 5);
        char text[13];
        // The shifts run 26, 20, 14, 8, 2 and leave the two low bits out. Adding '0' gives the
        // character: 17 + 48 = 65, which is 'A'.
        for (int c = 0; c < 5; ++c)
            text[c] = static_cast<char>(((letters >> (26 - 6 * c)) & 0x3F) + '0');
        for (int d = 0; d < 7; ++d)
            text[5 + d] = static_cast<char>(((digits >> (28 - 4 * d)) & 0x0F) + '0');
        text[12] = 0;
        *isrc = KString(text);
        return IsValidISRC(*isrc) ? Result::Success : Result::NotAllowed;
    }
    return Result::NotAllowed;
}

int ReadDiscMCN(MMDevice& device, KString* mcn)
{
    if (auto* image = dynamic_cast<VDImageDevice*>(&device)) {
        *mcn = image->GetLayout().catalog;
        return !mcn->IsEmpty() && IsValidMCN(*mcn) ? Result::Success : Result::NotAllowed;
    }
    // READ SUB-CHANNEL format 2 (MMC-6 6.28.3.3): MCVAL in bit 7 of byte 8,
    // the 13 digits in bytes 9-21.
    uint8_t reply[24] = {};
    CommandBuffer buffer(reply, sizeof(reply));
    // The 13 digits end at byte 21, so a reply shorter than 22 bytes cannot hold them all.
    if (!device.ReadSubChannel(2, 0, &buffer) || buffer.transferred < 22 || !(reply[8] & 0x80))
        return Result::NotAllowed;
    *mcn = KString(reinterpret_cast<const char*>(reply + 9), 13);
    return mcn->GetLength() == 13 && IsValidMCN(*mcn) ? Result::Success : Result::NotAllowed;
}

CDTrackMarks ReadCDTrackMarks(MMDevice& device, const TrackInfo& track)
{
    CDTrackMarks marks;
    const bool audio = track.mode == kTrackModeAudio;
    // Audio keeps four-channel, copy and pre-emphasis bits, data just the copy bit; the data bit
    // 04h is dropped in both cases, so a data track's 06h becomes 02h.
    marks.flags = static_cast<uint8_t>(track.control & (audio ? 0x0B : 0x02));
    if (!audio)
        return marks;
    KString isrc;
    if (ReadTrackISRC(device, track, &isrc) == 0)
        marks.isrc = isrc;
    std::vector<int32_t> positions;
    // Flags and ISRC are already stored, so they survive a failed index search.
    if (const int code = GetTrackIndexPositions(device, track, &positions)) {
        KLogLevel(LogLevel::Warning,
                  "The index points of track %u cannot be read (%d): the copy gives the track's start only",
                  static_cast<unsigned>(track.trackNumber), code);
        return marks;
    }
    const auto start = static_cast<int32_t>(track.startSector);
    // Summed in 64 bits so that a large size cannot overflow.
    const int64_t end = int64_t{start} + track.size;
    // The -150 entered for a track at sector 0 is left out here, as is a pregap of no length.
    if (!positions.empty() && positions[0] >= 0 && positions[0] < start)
        marks.pregap = positions[0];
    int32_t previous = start;
    // Indexes 0 and 1 are the pregap and the start, so the list begins with index 2. With start
    // 1000, size 1000 and positions 900, 1000, 1500, 1500, the pregap is 900 and 1500 is kept
    // once.
    for (size_t n = 2; n < positions.size(); ++n) {
        if (positions[n] <= previous || positions[n] >= end) {
            KLogLevel(LogLevel::Warning,
                      "Index %u of track %u lies outside the track or before the index before it: the copy "
                      "ends the track's indexes before it",
                      static_cast<unsigned>(n), static_cast<unsigned>(track.trackNumber));
            break;
        }
        marks.indexes.push_back(positions[n]);
        previous = positions[n];
    }
    return marks;
}

}  // namespace DrvLib
