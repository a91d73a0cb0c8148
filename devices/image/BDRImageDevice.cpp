#include "devices/image/BDRImageDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "devices/image/ImageFiles.h"
#include "devices/recorder/SenseCode.h"
#include "formats/mmc/TocReply.h"
#include "foundation/ByteOrder.h"
#include "foundation/KFile.h"
#include "foundation/KFileReplacement.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscNotFormatted = 0x30;
constexpr uint8_t kAscqNotFormatted = 0x10;
constexpr uint8_t kAscNoSpareLocation = 0x32;  // NO DEFECT SPARE LOCATION AVAILABLE
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscNoMoreReservations = 0x72;  // with 05h: NO MORE TRACK RESERVATIONS ALLOWED
constexpr uint8_t kAscqNoMoreReservations = 0x05;
constexpr uint32_t kClusterBytes = BDRImageDevice::kClusterSectors * ImageDeviceBase::kSectorSize;
constexpr uint32_t kLastLba = (BDRImageDevice::kTrackClusters * BDRImageDevice::kClusterSectors) - 1;

void PutArea(std::vector<uint8_t>& out, const BDRImageDevice::Area& a)
{
    uint8_t record[16];
    StoreLE32(record + 0, a.startCluster);
    StoreLE32(record + 4, a.clusters);
    StoreLE32(record + 8, a.lastRecorded);
    StoreLE32(record + 12, a.nextWritable);
    out.insert(out.end(), record, record + 16);
}

BDRImageDevice::Area GetArea(const uint8_t* record)
{
    return {LoadLE32(record), LoadLE32(record + 4), LoadLE32(record + 8), LoadLE32(record + 12)};
}

// A track or the spare area that lies within the medium and whose next
// writable cluster lies within it.
bool IsSound(const BDRImageDevice::Area& a)
{
    constexpr uint32_t kMaxClusters = BDRImageDevice::kMaxClusters;
    if (a.clusters == 0 || a.startCluster >= kMaxClusters || a.clusters > kMaxClusters - a.startCluster)
        return false;
    return a.nextWritable == BDRImageDevice::kNone || a.Holds(a.nextWritable);
}

}  // namespace

KString BDRImageDevice::SidePathOf(const KString& imagePath)
{
    if (imagePath.IsEmpty())
        return KString();
    return KString::FromUtf8((ImageBasePath(imagePath.ToUtf8()) + ".bdi").c_str());
}

BDRImageDevice::BDRImageDevice(const KString& imagePath, CallBacks* sink)
    : ImageDeviceBase(imagePath, false, sink), sidePath_(SidePathOf(imagePath))
{
    if (!sidePath_.IsEmpty())
        LoadSideFile();
}

BDRImageDevice::~BDRImageDevice()
{
    if (GetOpenMode() != 0)
        CloseImage();
}

MediumType BDRImageDevice::GetMediumType() { return MediumType(MediumType::kBDR); }

bool BDRImageDevice::LoadSideFile()
{
    changed_ = false;
    uncopied_.clear();
    tracks_.clear();
    spare_ = Area{0, 0, 0, 0};
    replacements_.clear();
    KFile file;
    if (!file.OpenRegular(sidePath_))
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (int n; (n = file.Read(chunk, sizeof chunk)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > kMaxSideFileBytes)
            break;
    }
    // Every count bounded by the bytes that are there, every record checked:
    // a side file that contradicts itself leaves the medium unformatted.
    auto reject = [&](const char* why) {
        tracks_.clear();
        spare_ = Area{0, 0, 0, 0};
        replacements_.clear();
        Fail(why, kAscNotFormatted, kAscqNotFormatted);
        return false;
    };
    if (bytes.size() < 24)
        return reject("LoadSideFile (short)");
    const uint32_t n = LoadLE32(bytes.data());
    if (n > kMaxTracks || bytes.size() < 24 + 16ull * n)
        return reject("LoadSideFile (track count)");
    const uint32_t m = LoadLE32(bytes.data() + 20 + 16 * n);
    if (m > kMaxClusters || bytes.size() != 24 + 16ull * n + 8ull * m)
        return reject("LoadSideFile (replacement count)");
    uint32_t end = 0;
    tracks_.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Area a = GetArea(bytes.data() + 4 + 16 * i);
        if (!IsSound(a) || a.startCluster < end)
            return reject("LoadSideFile (track)");
        end = a.startCluster + a.clusters;
        tracks_.push_back(a);
    }
    spare_ = GetArea(bytes.data() + 4 + 16 * n);
    if (n != 0 && (!IsSound(spare_) || spare_.startCluster < end))
        return reject("LoadSideFile (spare area)");
    for (uint32_t i = 0; i < m; ++i) {
        const uint8_t* pair = bytes.data() + 24 + 16 * n + 8 * i;
        const Replacement r{LoadLE32(pair), LoadLE32(pair + 4)};
        const bool known =
                FindTrack(r.overwritten) >= 0 && (FindTrack(r.replacement) >= 0 || spare_.Holds(r.replacement));
        if (!known || (i != 0 && r.overwritten <= replacements_.back().overwritten))
            return reject("LoadSideFile (replacement)");
        replacements_.push_back(r);
    }
    roomFrom_ = 0;
    return true;
}

bool BDRImageDevice::SaveSideFile()
{
    if (sidePath_.IsEmpty())
        return true;
    std::vector<uint8_t> out(4);
    StoreLE32(out.data(), static_cast<uint32_t>(tracks_.size()));
    for (const Area& a : tracks_)
        PutArea(out, a);
    PutArea(out, spare_);
    uint8_t count[4];
    StoreLE32(count, static_cast<uint32_t>(replacements_.size()));
    out.insert(out.end(), count, count + 4);
    for (const Replacement& r : replacements_) {
        uint8_t pair[8];
        StoreLE32(pair, r.overwritten);
        StoreLE32(pair + 4, r.replacement);
        out.insert(out.end(), pair, pair + 8);
    }
    // Written whole under a temporary name and renamed over the path: a
    // link put at the path is replaced, never written through. The job's
    // replacement has its room already; any other is made now.
    const auto fail = [this](int error) {
        NoteWriteError(error);
        sideReplacement_.Discard();
        return FailWriting("SaveSideFile", "side file", sidePath_);
    };
    if (!sideReplacement_.IsBegun() && sideReplacement_.Begin(sidePath_, false) != KFileReplacement::Begun::Ok)
        return fail(sideReplacement_.GetError());
    errno = 0;
    if (sideReplacement_.Write(out.data(), static_cast<int>(out.size())) != out.size())
        return fail(errno);
    const KFileIdentity identity = sideReplacement_.GetIdentity();
    if (sideReplacement_.Commit() != 0)
        return fail(sideReplacement_.GetError());
    sideIdentity_ = identity;
    changed_ = false;
    NoteImageDescribed();
    // The next save of the job has its room before another sector is
    // written (WriteSectors refuses to write without it).
    if (taken_)
        SecureSideFile();
    return true;
}

int BDRImageDevice::SecureSideFile()
{
    if (sidePath_.IsEmpty() || sideReplacement_.IsBegun())
        return 0;
    if (sideReplacement_.Begin(sidePath_, false) != KFileReplacement::Begun::Ok) {
        NoteWriteError(sideReplacement_.GetError());
        LogError("The side file cannot be created beside the image: " + sidePath_ + " (" + GetWriteFailureCause() +
                 ")");
        NoteUncreatedFile(sidePath_);
        return Result::CouldNotCreateFile;
    }
    if (const int error = sideReplacement_.Reserve(kMaxSideFileBytes)) {
        sideReplacement_.Discard();
        NoteWriteError(error);
        FailWriting("SecureSideFile", "side file", sidePath_);
        return LastSenseResult(*this);
    }
    return 0;
}

bool BDRImageDevice::OpenImage(int mode)
{
    if (GetOpenMode() == 2)
        return true;
    if (!ImageDeviceBase::OpenImage(mode))
        return false;
    if (!sidePath_.IsEmpty())
        LoadSideFile();
    // The length the sessions the side file describes gave the image.
    if (GetOpenMode() == 2)
        recordedLength_ = ImageFile().GetLength();
    ClearSense();
    return true;
}

void BDRImageDevice::CloseImage()
{
    if (GetOpenMode() == 2 && changed_)
        CommitSession();
    ImageDeviceBase::CloseImage();
}

int BDRImageDevice::TakeImage()
{
    if (const int code = ImageDeviceBase::TakeImage())
        return code;
    taken_ = true;
    // The job does not begin: a new image made for it goes again.
    const int code = SecureSideFile();
    if (code != 0)
        DiscardWriting();
    return code;
}

bool BDRImageDevice::CommitSession()
{
    if (changed_) {
        // The clusters the side file is to describe are on the medium
        // before it is put in place.
        if (!SyncImage("CommitSession") || !SaveSideFile())
            return false;
        if (GetOpenMode() == 2)
            recordedLength_ = ImageFile().GetLength();
    }
    return CopyReplacedClusters();
}

bool BDRImageDevice::CopyReplacedClusters()
{
    if (uncopied_.empty())
        return true;
    if (GetOpenMode() != 2)
        return FailWriting("CopyReplacedClusters", "image file", GetImagePath());
    std::sort(uncopied_.begin(), uncopied_.end());
    uncopied_.erase(std::unique(uncopied_.begin(), uncopied_.end()), uncopied_.end());
    std::unique_ptr<uint8_t[]> contents(new uint8_t[kClusterBytes]);
    CommandBuffer whole(contents.get(), kClusterBytes);
    while (!uncopied_.empty()) {
        const uint32_t cluster = uncopied_.back();
        if (!ImageDeviceBase::Read10(Resolve(cluster) * kClusterSectors, kClusterSectors, &whole) ||
            !WriteAt(cluster * kClusterSectors, kClusterSectors, whole))
            return false;
        uncopied_.pop_back();
    }
    return true;
}

int BDRImageDevice::CompleteWriting()
{
    // The session recorded, then the image completed: out of the stream's
    // buffer, synced, still named, closed. The job writes no more: no room
    // is secured for a later side file.
    taken_ = false;
    if (GetOpenMode() == 2 && !CommitSession())
        return LastSenseResult(*this);
    return ImageDeviceBase::CompleteWriting();
}

void BDRImageDevice::DiscardWriting()
{
    // A session that failed is not recorded: the side file in place keeps
    // the sessions before it, which its clusters do not touch, and a
    // continued image is cut back to the length they gave it.
    if (changed_ && !CreatedImage() && GetOpenMode() == 2) {
        std::FILE* stream = ImageFile().GetHandle();
        if (std::fflush(stream) == 0 && ImageFile().GetLength() > recordedLength_)
            (void)ftruncate(fileno(stream), static_cast<off_t>(recordedLength_));
        LogError("The session that failed is not recorded: " + GetImagePath() + " holds the sessions before it.");
    }
    changed_ = false;
    uncopied_.clear();
    sideReplacement_.Discard();
    ImageDeviceBase::DiscardWriting();
}

void BDRImageDevice::DiscardSideFiles()
{
    if (CreatedImage() && !sidePath_.IsEmpty())
        RemoveCreatedFile(sidePath_, sideIdentity_, "side file");
}

bool BDRImageDevice::ReadCapacity(uint32_t* lastLba, uint32_t* blockLength)
{
    if (lastLba != nullptr)
        *lastLba = kLastLba;
    if (blockLength != nullptr)
        *blockLength = kSectorSize;
    ClearSense();
    return true;
}

bool BDRImageDevice::ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t, bool, uint8_t)
{
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < 12 || format > 1)
        return Fail("ReadTOC", kAscInvalidField, 0);
    // Track 1 (or session 1) from sector 0; format 0 with its lead-out
    // descriptor left zero. The bytes are not counted as transferred.
    TocBuilder toc(1, 1);
    toc.Add(0, 1, 0);
    if (format == 0)
        toc.Add(0, 0, 0);
    const std::vector<uint8_t>& bytes = toc.Bytes();
    std::memcpy(buffer->data, bytes.data(), std::min<size_t>(bytes.size(), buffer->length));
    ClearSense();
    return true;
}

bool BDRImageDevice::ReadDiscInformation(uint8_t* info)
{
    if (info == nullptr)
        return Fail("ReadDiscInformation", kAscInvalidField, 0);
    DiscInformation disc;
    disc.SetLength(DiscInformation::kSize);
    if (!tracks_.empty()) {
        disc.SetStatus(false, DiscInformation::kSessionComplete, DiscInformation::kDiscIncomplete);
        disc.SetFirstTrackOnDisc(1);
        disc.SetSessions(1);
        disc.SetFirstTrack(1);
        disc.SetLastTrack(static_cast<uint16_t>(tracks_.size()));
    }
    disc.SetFlags(0x03);  // background format complete
    std::memcpy(info, disc.raw, kDiscInformationSize);
    ClearSense();
    return true;
}

bool BDRImageDevice::ReadTrackInformation(uint32_t number, uint8_t* info, uint8_t)
{
    if (info == nullptr || number == 0 || number > tracks_.size())
        return Fail("ReadTrackInformation", kAscInvalidField, 0);
    const Area& t = tracks_[number - 1];
    TrackInformation track;
    track.SetLength(TrackInformation::kSize);
    track.SetTrackNumber(static_cast<uint16_t>(number));
    track.SetSessionNumber(1);
    track.SetTrackMode(0x04);
    track.SetDataMode(0x01);
    track.SetValid(t.HasRoom(), t.lastRecorded != kNone);
    track.SetStart(t.startCluster * kClusterSectors);
    track.SetNextWritable(t.HasRoom() ? t.nextWritable * kClusterSectors : kNone);
    track.SetPacketSize(kClusterSectors);
    track.SetSize(t.clusters * kClusterSectors);
    track.SetLastRecorded(t.lastRecorded);
    std::memcpy(info, track.raw, kTrackInformationSize);
    ClearSense();
    return true;
}

bool BDRImageDevice::FormatUnit(const uint8_t*)
{
    if (GetOpenMode() != 2 && !ImageDeviceBase::OpenImage(2))
        return Fail("FormatUnit", kAscMediumNotPresent, 0);
    if (!tracks_.empty())
        return Fail("FormatUnit", kAscNotFormatted, kAscqNotFormatted);
    tracks_.assign(1, Area{0, kTrackClusters, kNone, 0});
    roomFrom_ = 0;
    spare_ = Area{kSpareStart, kSpareClusters, kNone, kSpareStart};
    replacements_.clear();
    MarkChanged();
    if (!CommitSession())
        return false;
    ClearSense();
    return true;
}

bool BDRImageDevice::ReserveTrack(uint32_t address, bool byAddress)
{
    if (!byAddress || address % kClusterSectors != 0)
        return Fail("ReserveTrack", kAscInvalidField, 0);
    if (tracks_.empty())
        return Fail("ReserveTrack", kAscNotFormatted, kAscqNotFormatted);
    if (tracks_.size() >= kMaxTracks)
        return Fail("ReserveTrack (no track number left)", kAscNoMoreReservations, kAscqNoMoreReservations);
    const uint32_t cluster = address / kClusterSectors;
    const int index = FindTrack(cluster);
    if (index < 0 || !tracks_[index].HasRoom() || tracks_[index].nextWritable >= cluster)
        return Fail("ReserveTrack", kAscInvalidField, 0);
    Area& old = tracks_[index];
    const Area split{cluster, old.startCluster + old.clusters - cluster, kNone, cluster};
    old.clusters -= split.clusters;
    tracks_.insert(tracks_.begin() + index + 1, split);
    roomFrom_ = std::min<std::size_t>(roomFrom_, std::size_t(index));
    MarkChanged();
    if (!CommitSession())
        return false;
    ClearSense();
    return true;
}

int BDRImageDevice::FindTrack(uint32_t cluster) const
{
    // The tracks lie in address order without overlapping: the last one
    // that starts at or before the cluster is the only one that can hold it.
    const auto after = std::upper_bound(tracks_.begin(), tracks_.end(), cluster,
                                        [](uint32_t c, const Area& a) { return c < a.startCluster; });
    if (after == tracks_.begin() || !std::prev(after)->Holds(cluster))
        return -1;
    return static_cast<int>(std::prev(after) - tracks_.begin());
}

BDRImageDevice::Area* BDRImageDevice::FirstTrackWithRoom()
{
    // Tracks only fill up, except that a reservation splits one with room
    // (and moves roomFrom_ back to it): the tracks before roomFrom_ stay full.
    while (roomFrom_ < tracks_.size() && !tracks_[roomFrom_].HasRoom())
        ++roomFrom_;
    return roomFrom_ < tracks_.size() ? &tracks_[roomFrom_] : nullptr;
}

uint32_t BDRImageDevice::Resolve(uint32_t cluster) const
{
    const auto it = std::lower_bound(replacements_.begin(), replacements_.end(), cluster,
                                     [](const Replacement& r, uint32_t c) { return r.overwritten < c; });
    return it != replacements_.end() && it->overwritten == cluster ? it->replacement : cluster;
}

bool BDRImageDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < uint64_t{count} * kSectorSize)
        return Fail("Read10", kAscInvalidField, 0);
    if (tracks_.empty())
        return Fail("Read10", kAscNotFormatted, kAscqNotFormatted);
    const Area& last = tracks_.back();
    // Each cluster is read through its replacement.
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = lba + done;
        const uint32_t cluster = at / kClusterSectors;
        if (cluster >= last.startCluster + last.clusters)
            return Fail("Read10", kAscLbaOutOfRange, 0);
        const uint32_t n = std::min<uint32_t>(count - done, kClusterSectors - at % kClusterSectors);
        CommandBuffer piece(buffer->data + uint64_t{done} * kSectorSize, n * kSectorSize);
        if (!ImageDeviceBase::Read10(Resolve(cluster) * kClusterSectors + at % kClusterSectors,
                                     static_cast<uint16_t>(n), &piece))
            return false;
        done += n;
    }
    buffer->transferred = count * kSectorSize;
    return true;
}

void BDRImageDevice::Advance(Area& area)
{
    ++area.nextWritable;
    if (area.nextWritable >= area.startCluster + area.clusters)
        area.nextWritable = kNone;
}

bool BDRImageDevice::WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data)
{
    if (lba < 0)
        return Fail("WriteSectors", kAscLbaOutOfRange, 0);
    // No sector is written before the side file that is to describe it has
    // its room.
    if (taken_ && !sidePath_.IsEmpty() && !sideReplacement_.IsBegun())
        return FailWriting("WriteSectors (no room for the side file)", "side file", sidePath_);
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = static_cast<uint32_t>(lba) + done;
        const uint32_t n = std::min<uint32_t>(count - done, kClusterSectors - at % kClusterSectors);
        if (!WriteInCluster(at, n, data.data + uint64_t{done} * kSectorSize))
            return false;
        done += n;
    }
    ClearSense();
    return true;
}

bool BDRImageDevice::WriteInCluster(uint32_t lba, uint32_t count, const uint8_t* data)
{
    const uint32_t cluster = lba / kClusterSectors;
    const int index = FindTrack(cluster);
    if (index < 0)
        return Fail("WriteSectors", kAscLbaOutOfRange, 0);
    Area& track = tracks_[index];
    CommandBuffer own(const_cast<uint8_t*>(data), count * kSectorSize);
    if (track.HasRoom() && cluster == track.nextWritable) {
        if (!WriteAt(lba, count, own))
            return false;
        track.lastRecorded = lba + count - 1;
        Advance(track);
        MarkChanged();
        return true;
    }
    if (track.HasRoom() && cluster > track.nextWritable)
        return Fail("WriteSectors", kAscLbaOutOfRange, 0);

    // Pseudo-overwrite: the cluster's new contents go to the next writable
    // cluster of the first track that has one, else of the spare area.
    Area* area = FirstTrackWithRoom();
    if (area == nullptr && spare_.HasRoom())
        area = &spare_;
    if (area == nullptr)
        return Fail("WriteSectors (no replacement cluster left)", kAscNoSpareLocation, 0);
    std::unique_ptr<uint8_t[]> contents(new uint8_t[kClusterBytes]());
    CommandBuffer whole(contents.get(), kClusterBytes);
    if (!ImageDeviceBase::Read10(Resolve(cluster) * kClusterSectors, kClusterSectors, &whole))
        std::memset(contents.get() + whole.transferred, 0, kClusterBytes - whole.transferred);
    std::memcpy(contents.get() + (lba % kClusterSectors) * kSectorSize, data, count * kSectorSize);
    const uint32_t target = area->nextWritable;
    if (!WriteAt(target * kClusterSectors, kClusterSectors, whole))
        return false;
    MarkChanged();
    if (area != &spare_)
        area->lastRecorded = target * kClusterSectors + kClusterSectors - 1;
    Advance(*area);
    const auto it = std::lower_bound(replacements_.begin(), replacements_.end(), cluster,
                                     [](const Replacement& r, uint32_t c) { return r.overwritten < c; });
    if (it != replacements_.end() && it->overwritten == cluster)
        it->replacement = target;
    else
        replacements_.insert(it, Replacement{cluster, target});
    // The newest data goes to its own address too, once the side file that
    // records the replacement is in place: until then the address keeps
    // what the sessions before hold there.
    uncopied_.push_back(cluster);
    return true;
}

}  // namespace DrvLib
