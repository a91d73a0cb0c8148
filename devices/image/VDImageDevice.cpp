/*
 * Answers the commands of a read-only drive from an image file. The constructors fill layout_,
 * from the cache or through Load, and size sector_ to fit the largest file sector. Disc, track and
 * table of contents requests are answered from layout_ alone. Sector reads look up the track of
 * each address with FindTrack, fetch the file sector into sector_ with ReadFileSector, and then
 * copy its user data or build a raw sector with ComposeRaw. As sector_ is shared, two reads must
 * not run at once on one drive.
 */
#include "devices/image/VDImageDevice.h"

#include "devices/cd/RawSector.h"
#include "devices/image/ImageDiscRecords.h"
#include "devices/image/ImageLayoutCache.h"
#include "devices/image/readers/ImageReaders.h"
#include "formats/cd/SectorForms.h"
#include "formats/mmc/TocReply.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

#include <algorithm>
#include <cstring>

namespace DrvLib {

namespace {

constexpr uint8_t kAscNoTOC = 0x30;  // incompatible medium: nothing to answer from
constexpr uint8_t kFlagsUserData = 0x10;
constexpr uint8_t kFlagsRefused = 0x40;
constexpr uint8_t kRawSubchannel = 0x01;  // READ CD sub-channel selection: raw P-W
constexpr uint32_t kSubchannelSize = CdSector::kSubchannelBytes;
constexpr uint32_t kUserData = HostBytes::kUserData;
constexpr uint32_t kRawSize = CdSector::kBytes;

// Whether the file sector holds the 96 raw P-W sub-channel bytes behind the
// audio (CD+G).
bool HoldsSubchannel(const TrackLayout& t)
{
    return t.sectorSize == CdSector::kWithSubchannelBytes && t.trailingBytes == CdSector::kSubchannelBytes;
}

// Whether the file sector begins with the whole 2352-byte raw sector.
bool HoldsRaw(const TrackLayout& t)
{
    // Audio has no leading bytes and is still raw. A data sector is raw only when the bytes in
    // front of its user data reach at least to kDataOffset, so that they include the sync pattern
    // and header.
    return t.sectorSize >= kRawSize && (IsAudioTrack(t) || t.leadingBytes >= CdSector::kDataOffset);
}

// A TOC address: the LBA, or 00h, M, S, F.
uint32_t TocAddress(int32_t lba, bool msf)
{
    if (!msf)
        return static_cast<uint32_t>(lba);
    // Minute, second and frame take one byte each below a zero byte: 70:00:00 gives 0x00460000.
    MSF time;
    MakeMSF(time, lba, kMSFOffset);
    return uint32_t{time.minute} << 16 | uint32_t{time.second} << 8 | time.frame;
}

bool CopyReply(const std::vector<uint8_t>& reply, CommandBuffer* buffer)
{
    if (buffer == nullptr || buffer->data == nullptr)
        return false;
    // A short buffer gets the start of the reply and is no error: of 20 bytes, a buffer of 12
    // receives 12, and transferred says 12.
    const uint32_t n = std::min<uint32_t>(buffer->length, static_cast<uint32_t>(reply.size()));
    std::memcpy(buffer->data, reply.data(), n);
    buffer->transferred = n;
    return true;
}

}  // namespace

VDImageDevice::VDImageDevice(const KString& path, bool freshImage, CallBacks* sink)
    : ImageDeviceBase(path, freshImage, sink)
{
    const std::string local = path.ToAnsi();
    auto files = std::make_unique<DiskImageFiles>();
    if (!files->Open(local))
        throw KException(Result::FileNotOpened);
    // The reference stays valid after the move below, which passes on ownership but leaves the
    // object where it is. It is kept because the calls that follow need DiskImageFiles itself, not
    // the ImageFiles interface.
    DiskImageFiles& disk = *files;
    files_ = std::move(files);
    const std::string extension = ImageExtension(local);
    ImageLayoutCache& cache = ImageLayoutCache::Instance();
    std::vector<std::string> dataFiles;
    if (cache.Find(local, extension, &layout_, &dataFiles) && ReopenDataFiles(disk, dataFiles)) {
        // Load is skipped on this path, so the sector buffer must be sized here.
        SizeSectorBuffer();
        return;
    }
    // Find may have filled layout_ before a data file failed to reopen, so the reader has to start
    // from an empty layout.
    layout_ = DiscLayout{};
    Load(extension);
    // Reached only when Load has not thrown, so an image that failed to read is not kept. The
    // stamps were taken before each file was opened.
    cache.Store(local, extension, disk.Consulted(), disk.DataPaths(), layout_);
}

bool VDImageDevice::ReopenDataFiles(DiskImageFiles& disk, const std::vector<std::string>& dataFiles)
{
    // A kept description's tracks name their data files by number: they must
    // open again under the same numbers, else the image is read afresh.
    for (size_t n = 0; n < dataFiles.size(); ++n) {
        // OpenData gives -1 for a file that no longer opens. Any number other than n + 1 would
        // make tracks read from the wrong file.
        if (disk.OpenData(dataFiles[n]) != static_cast<int>(n + 1))
            return false;
    }
    return true;
}

// This way in does not use the layout cache. The base class is initialised before files_, so the
// path is still read from files before it is moved away.
VDImageDevice::VDImageDevice(std::unique_ptr<ImageFiles> files, const std::string& extension, CallBacks* sink)
    : ImageDeviceBase(KString(files->ImagePath().c_str()), false, sink), files_(std::move(files))
{
    Load(extension);
}

void VDImageDevice::Load(const std::string& extension)
{
    // The reader fills the layout first and PlaceTracks then works on it; a failure of either one
    // ends the construction with the same code.
    if (!ReadImageLayout(extension, *files_, layout_) || !PlaceTracks(*files_, layout_))
        throw KException(Result::InvalidFileFormat);
    SizeSectorBuffer();
}

void VDImageDevice::SizeSectorBuffer()
{
    uint16_t largest = 0;
    for (const TrackLayout& track : layout_.tracks)
        largest = std::max(largest, track.sectorSize);
    // At least one raw sector even when there are no tracks or only 2048-byte ones; CD+G tracks
    // raise it to 2448.
    sector_.resize(std::max<size_t>(largest, kRawSize));
}

MediumType VDImageDevice::GetMediumType() { return MediumType(layout_.mediumType); }

// --- disc and track information ----------------------------------------------

bool VDImageDevice::ReadDiscInformation(uint8_t* info)
{
    const DiscInformation disc = DescribeDisc(layout_, false);
    return AnswerRecord("ReadDiscInformation", true, disc.raw, sizeof disc.raw, info);
}

bool VDImageDevice::ReadTrackInformation(uint32_t number, uint8_t* info, uint8_t addressType)
{
    TrackInformation track;
    // The true asks for each track's own control nibble as its track mode instead of the data mode
    // for all. An unknown number is passed on to AnswerRecord as not known.
    const bool known = DescribeTrack(layout_, number, addressType, true, &track);
    return AnswerRecord("ReadTrackInformation", known, track.raw, sizeof track.raw, info);
}

// MMC-6 6.26.3.2 and 6.26.3.3: the formatted table of contents from a track
// on, with the lead-out of the last session, and the session information.
bool VDImageDevice::ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t)
{
    if (buffer == nullptr || buffer->data == nullptr)
        return Fail("ReadTOC", kAscInvalidField, 0);
    if (layout_.tracks.empty() || layout_.sessions.empty())
        return Fail("ReadTOC", kAscNoTOC, 0);
    constexpr uint8_t kAdr = TocReply::kAdrQPosition;
    if (format == 0) {
        // Both 0 and 1 list the whole disc. With three tracks, 2 lists tracks 2 and 3 and the
        // lead-out, 4 is refused, and kLeadOut lists the lead-out alone.
        if (trackOrSession > layout_.tracks.size() && trackOrSession != TocReply::kLeadOut)
            return Fail("ReadTOC", kAscInvalidField, 0);
        TocBuilder toc(1, static_cast<uint8_t>(layout_.tracks.size()));
        for (size_t i = 0; i < layout_.tracks.size(); ++i) {
            const TrackLayout& track = layout_.tracks[i];
            if (i + 1 >= trackOrSession && trackOrSession != TocReply::kLeadOut)
                toc.Add(kAdr | ControlOf(track), static_cast<uint8_t>(i + 1), TocAddress(track.startSector, msf));
        }
        const TrackLayout& last = layout_.tracks.back();
        // The lead-out starts at the sector behind the last track and carries that track's control
        // bits.
        toc.Add(kAdr | ControlOf(last), TocReply::kLeadOut, TocAddress(last.startSector + last.size, msf));
        CopyReply(toc.Bytes(), buffer);
    } else if (format == 1) {
        // Track numbers start at 1 and the vector at 0. The header of this reply counts sessions,
        // while its one entry names the first track of the last session.
        const TrackLayout& first = layout_.tracks[layout_.sessions.back().firstTrack - 1u];
        TocBuilder toc(1, static_cast<uint8_t>(layout_.sessions.size()));
        toc.Add(kAdr | ControlOf(first), static_cast<uint8_t>(layout_.sessions.back().firstTrack),
                TocAddress(first.startSector, msf));
        CopyReply(toc.Bytes(), buffer);
    } else {
        return Fail("ReadTOC", kAscInvalidField, 0);
    }
    ClearSense();
    return true;
}

bool VDImageDevice::ReadCapacity(uint32_t* lastLba, uint32_t* blockLength)
{
    if (blockLength != nullptr)
        *blockLength = kUserData;
    // Either pointer may be null. The address is that of the last sector, not a count: a last
    // track at 0 with 1000 sectors gives 999. A disc without tracks gives 0.
    if (lastLba != nullptr) {
        *lastLba = 0;
        if (!layout_.tracks.empty()) {
            const TrackLayout& last = layout_.tracks.back();
            *lastLba = static_cast<uint32_t>(last.startSector + last.size - 1);
        }
    }
    ClearSense();
    return true;
}

int VDImageDevice::GetIndexPositions(uint32_t track, std::vector<int32_t>& positions)
{
    if (track == 0 || track > layout_.tracks.size())
        return 1;
    const std::vector<int32_t>& indexes = layout_.tracks[track - 1].indexes;
    // Returns 1 for a track that does not exist and 2 for one without index positions; positions
    // is left alone in both cases.
    if (indexes.empty())
        return 2;
    positions = indexes;
    return 0;
}

int VDImageDevice::GetIndexCount(uint32_t track, int& count)
{
    if (track == 0 || track > layout_.tracks.size())
        return 1;
    // A track without index positions is a success with count 0 here, unlike in GetIndexPositions.
    count = static_cast<int>(layout_.tracks[track - 1].indexes.size());
    return 0;
}

// --- reading -------------------------------------------------------------------

const TrackLayout* VDImageDevice::FindTrack(int64_t lba) const
{
    // Tracks are in address order; the last one starting at or before lba.
    const auto after = std::upper_bound(layout_.tracks.begin(), layout_.tracks.end(), lba,
                                        [](int64_t a, const TrackLayout& t) { return a < t.startSector; });
    // The pregap a track's file holds in front of it is read from there.
    if (after != layout_.tracks.end() && lba >= int64_t{after->startSector} - after->heldPregap)
        return &*after;
    if (after == layout_.tracks.begin())
        return nullptr;
    // The track before may end short of lba. With a track of 1000 sectors at 0 and the next at
    // 1150, sector 1000 belongs to the second track if its file holds a pregap of 150, and to no
    // track if it holds none.
    const TrackLayout& track = *(after - 1);
    return lba < int64_t{track.startSector} + track.size ? &track : nullptr;
}

bool VDImageDevice::ReadFileSector(const TrackLayout& track, int64_t lba, uint8_t* to)
{
    // In a held pregap the difference is negative and the position lies before fileOffset: 150
    // sectors of 2352 bytes in front of offset 352800 is offset 0.
    const int64_t at = track.fileOffset + (lba - track.startSector) * int64_t{track.sectorSize};
    if (!files_->Data(track.file)->ReadAt(at, to, track.sectorSize))
        return false;
    if (track.scrambled && track.sectorSize >= kRawSize)
        RawSector(to).Scramble();  // its own inverse
    return true;
}

void VDImageDevice::ComposeRaw(const TrackLayout& track, int64_t lba, const uint8_t* fileSector, uint8_t* raw) const
{
    if (HoldsRaw(track)) {
        std::memcpy(raw, fileSector, kRawSize);
        return;
    }
    MSF time;
    MakeMSF(time, static_cast<int32_t>(lba), kMSFOffset);
    // The file sector fills only part of the raw one; clearing it first keeps old buffer contents
    // out of the rest.
    std::memset(raw, 0, kRawSize);
    RawSector sector(raw);
    if (track.leadingBytes == CdSector::kSubheaderBytes) {
        // A Mode 2 sector from its sub-header on; the EDC and parity are made anew.
        std::memcpy(raw + CdSector::kSubheaderOffset, fileSector,
                    std::min<size_t>(track.sectorSize, kRawSize - CdSector::kSubheaderOffset));
        // The form is read from the sub-header just copied, so the copy has to come first.
        if (XAFormOf(raw + CdSector::kSubheaderOffset) == SectorForm::Mode2Form2)
            sector.MakeMode2Form2(time, true, true);
        else
            sector.MakeMode2Form1(time, true, true);
        return;
    }
    std::memcpy(raw + CdSector::kDataOffset, fileSector + track.leadingBytes, kUserData);
    // The user data must already be in place, as the check bytes are computed over it.
    sector.MakeMode1(time, true, true);
}

bool VDImageDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    const uint64_t bytes = uint64_t{count} * kUserData;
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < bytes)
        return Fail("Read10", kAscInvalidField, 0);
    // Stays 0 until every sector is read, so a failure halfway reports nothing transferred even
    // though earlier sectors are already in the buffer.
    buffer->transferred = 0;
    uint32_t k = 0;
    while (k < count) {
        const int64_t at = int64_t{lba} + k;
        const TrackLayout* track = FindTrack(at);
        if (track == nullptr) {
            const TrackLayout* last = layout_.tracks.empty() ? nullptr : &layout_.tracks.back();
            // Behind the last track the whole buffer is zeroed, including sectors this call had
            // already copied. A gap between tracks leaves the buffer as it is.
            if (last != nullptr && at >= int64_t{last->startSector} + last->size)
                std::memset(buffer->data, 0, buffer->length);
            return Fail("Read10", kAscInvalidOpcode, 0);
        }
        uint8_t* to = buffer->data + uint64_t{k} * kUserData;
        // Scrambled sectors cannot take this path, because ReadFileSector has to undo the
        // scrambling one sector at a time.
        if (track->sectorSize == kUserData && !track->scrambled) {
            // Plain sectors: the whole run inside this track at once.
            const int64_t run = std::min<int64_t>(count - k, int64_t{track->startSector} + track->size - at);
            const int64_t offset = track->fileOffset + (at - track->startSector) * kUserData;
            if (!files_->Data(track->file)->ReadAt(offset, to, static_cast<size_t>(run) * kUserData))
                return Fail("Read10", kAscUnrecoveredRead, 0);
            // A read of 10 sectors that starts 4 before the end of a track takes 4 here, and the
            // loop looks up the next track for the other 6.
            k += static_cast<uint32_t>(run);
            continue;
        }
        if (!ReadFileSector(*track, at, sector_.data()))
            return Fail("Read10", kAscUnrecoveredRead, 0);
        // Takes the user data from behind the leading bytes, at most 2048 of it: an audio sector
        // gives its first 2048 bytes, a 2336-byte sector with 8 leading bytes the 2048 after
        // those.
        std::memcpy(to, sector_.data() + track->leadingBytes,
                    std::min<size_t>(kUserData, track->sectorSize - track->leadingBytes));
        ++k;
    }
    buffer->transferred = static_cast<uint32_t>(bytes);
    ClearSense();
    return true;
}

bool VDImageDevice::ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer)
{
    if (buffer == nullptr || buffer->data == nullptr)
        return Fail("ReadCD", kAscInvalidOpcode, 0);
    if (flags == kFlagsRefused)
        return Fail("ReadCD", kAscInvalidField, 0, kKeyIllegalRequest);
    buffer->transferred = 0;
    // Counts bytes instead of multiplying by k, since the user data of one sector can differ in
    // size from track to track.
    uint64_t filled = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const int64_t at = int64_t{lba} + k;
        const TrackLayout* track = FindTrack(at);
        if (track == nullptr)
            return Fail("ReadCD", kAscLbaOutOfRange, 0);
        // Raw P-W sub-channel comes from the tracks whose file sectors hold it (CD+G).
        const bool withSubchannel = subChannel == kRawSubchannel;
        // Checked for each sector, so a read that runs from a CD+G track into a plain one fails at
        // the border.
        if (withSubchannel && !HoldsSubchannel(*track))
            return Fail("ReadCD", kAscInvalidField, 0, kKeyIllegalRequest);
        const bool userData = flags == kFlagsUserData;
        const uint32_t main = userData ? track->sectorSize - track->leadingBytes - track->trailingBytes : kRawSize;
        const uint32_t n = main + (withSubchannel ? kSubchannelSize : 0);
        // Checked before anything is written for this sector. Two raw sectors with sub-channel
        // need 2 * (2352 + 96) = 4896 bytes.
        if (filled + n > buffer->length)
            return Fail("ReadCD", kAscInvalidField, 0);
        if (!ReadFileSector(*track, at, sector_.data()))
            return Fail("ReadCD", kAscUnrecoveredRead, 0);
        if (userData)
            std::memcpy(buffer->data + filled, sector_.data() + track->leadingBytes, main);
        else
            ComposeRaw(*track, at, sector_.data(), buffer->data + filled);
        // The sub-channel bytes lie behind the 2352 of the audio in the file sector and go behind
        // the main data in the reply.
        if (withSubchannel)
            std::memcpy(buffer->data + filled + main, sector_.data() + kRawSize, kSubchannelSize);
        filled += n;
    }
    buffer->transferred = static_cast<uint32_t>(filled);
    ClearSense();
    return true;
}

// --- a read-only drive -----------------------------------------------------------

bool VDImageDevice::Write10(uint32_t, uint16_t, CommandBuffer*) { return Fail("Write10", kAscInvalidOpcode, 0); }

// Refused by sense data alone; the buffer is neither read nor changed.
bool VDImageDevice::WriteSectors(int32_t, uint16_t, CommandBuffer&)
{
    return Fail("WriteSectors", kAscInvalidOpcode, 0);
}

bool VDImageDevice::Blank(uint8_t) { return Fail("Blank", kAscInvalidOpcode, 0); }

bool VDImageDevice::ReadDVDStructure(uint8_t, uint8_t, uint8_t, CommandBuffer*)
{
    return Fail("ReadDVDStructure", kAscInvalidOpcode, 0);
}

}  // namespace DrvLib
