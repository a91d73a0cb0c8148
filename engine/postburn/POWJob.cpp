/*
 * Turns a laid-out session image into writes on a BD-R and carries them out. The constructor fixes
 * the plan: SplitToLayout predicts the tracks, and PlanPOWWrites derives the append and overwrite
 * extents from them. Prepare compares the disc with that plan, splits its tracks and queues the
 * items, append before overwrite. Burn then draws sectors from the cacher and pairs them with
 * addresses only by walking the same two lists, so the items and the extents must agree in order
 * and in sector counts.
 */
#include "engine/postburn/POWJob.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "devices/media/DiscReplies.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/MediumFormatter.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/PregapItem.h"
#include "filesystems/image/FileSysImage2.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kSectorSize = 2048;
constexpr std::int32_t kSRMPlusPOW = 0;

// Integer division drops the remainder after the addition: 22 sectors become 32, 33 become 64, and
// 32 stay 32.
std::uint32_t RoundUpToCluster(std::uint32_t sectors)
{
    return (sectors + kBDClusterSectors - 1) / kBDClusterSectors * kBDClusterSectors;
}

}  // namespace

// A null recorder throws, while a wrong medium or a refused query comes back as a code. The list
// is cleared only once the medium is known to be a BD-R, and a query refused halfway leaves the
// tracks read so far in it, so use it only after a 0.
int ReadBDRTrackLayout(DrvLib::MMDevice* recorder, std::vector<BDRTrackExtent>& tracks)
{
    if (recorder == nullptr)
        throw KException(Result::GeneralError, KString());
    if (recorder->GetMediumType().GetCode() != MediumType::kBDR)
        return Result::GeneralError;
    tracks.clear();
    DrvLib::DiscInformation disc;
    if (!DrvLib::ReadDiscInfo(*recorder, &disc))
        return DrvLib::LastSenseResult(*recorder);
    if (disc.DiscStatus() == 0) {
        // A blank disc is one track over the medium: the invisible track's
        // size where the recorder reports it, else the capacity.
        DrvLib::TrackInformation info;
        if (DrvLib::ReadTrackInfo(*recorder, 1, &info) && info.Size() != 0) {
            tracks.push_back({static_cast<std::int32_t>(info.Start()), info.Size(), -1,
                              static_cast<std::int32_t>(info.Start())});
            return 0;
        }
        std::uint32_t last = 0;
        std::uint32_t blockLength = 0;
        if (!recorder->ReadCapacity(&last, &blockLength))
            return DrvLib::LastSenseResult(*recorder);
        // ReadCapacity gives the last address, not a count, hence the one added.
        tracks.push_back({0, last + 1, -1, 0});
        return 0;
    }
    const std::uint16_t count = disc.LastTrackField();
    for (std::uint16_t number = 1; number <= count; ++number) {
        DrvLib::TrackInformation info;
        if (!DrvLib::ReadTrackInfo(*recorder, number, &info))
            return DrvLib::LastSenseResult(*recorder);
        BDRTrackExtent track;
        track.start = static_cast<std::int32_t>(info.Start());
        track.size = info.Size();
        // The two addresses mean something only while their valid flags are set; otherwise -1 is
        // stored, which the planning reads as nothing recorded or not appendable.
        track.lastRecorded = info.LastRecordedValid() ? static_cast<std::int32_t>(info.LastRecorded()) : -1;
        track.nextWritable = info.NextWritableValid() ? static_cast<std::int32_t>(info.NextWritable()) : -1;
        tracks.push_back(track);
    }
    return 0;
}

// Sets both values that IsFull looks at, so that lastUsed_ also reads as a track used to its end.
void TrackSpace::MarkFull()
{
    nextFree_ = -1;
    lastUsed_ = End() - 1;
}

void TrackSpace::Allocate(std::uint32_t n)
{
    if (IsFull())
        throw KException(Result::GeneralError, "Could not allocate space in closed track");
    // Added in 64 bits, so that a large n cannot wrap past the check against the end. With start
    // 0, length 64 and next free 32, taking 32 gives 64, which is still allowed: lastUsed_ becomes
    // 63 and nextFree_ -1.
    const std::int64_t next = std::int64_t{nextFree_} + n;
    if (next > End())
        throw KException(Result::GeneralError, "Required sector count more than free space");
    nextFree_ = static_cast<std::int32_t>(next);
    lastUsed_ = nextFree_ - 1;
    if (nextFree_ == End())
        nextFree_ = -1;
}

// Append extents count with their cluster padding, overwrite extents with their changed sectors
// only, not the whole clusters written back. TakeSectors counts the same way, so the progress ends
// at this figure.
std::uint64_t POWWrites::Bytes() const
{
    std::uint64_t sectors = 0;
    for (const auto* list : {&append, &overwrite})
        for (const Extent& e : *list)
            sectors += e.count;
    return sectors * kSectorSize;
}

// For a disc track at 0 of 6400 sectors, recorded to 99 and writable from 128, wanted as two
// tracks of 3200, the first piece keeps 99 and 128; the second starts at 3200 with nothing
// recorded and is writable from max(128, 3200) = 3200. Pieces of a closed track stay closed.
std::vector<BDRTrackExtent> SplitToLayout(const std::vector<BDRTrackExtent>& disc,
                                          const std::vector<BDRTrackExtent>& wanted)
{
    std::vector<BDRTrackExtent> split;
    for (const BDRTrackExtent& w : wanted) {
        BDRTrackExtent piece{w.start, w.size, -1, w.start};
        for (const BDRTrackExtent& d : disc) {
            if (w.start < d.start || w.start >= std::int64_t{d.start} + d.size)
                continue;
            // Reserving a track's front keeps its recorded part and next
            // writable address there; the rest is a new empty track.
            if (w.start == d.start)
                piece.lastRecorded = d.lastRecorded;
            piece.nextWritable = d.nextWritable == -1 ? -1 : std::max(d.nextWritable, w.start);
        }
        split.push_back(piece);
    }
    return split;
}

namespace {

// The overwrite extents of [from, to) of part: only the sectors the session
// wrote replace recorded ones, the holes of a run of structure sectors keep
// what the disc holds.
void AddOverwrite(const FileSysImage2& image, const FileSysImage2::ImagePart& part, std::int64_t from, std::int64_t to,
                  std::vector<POWWrites::Extent>& out)
{
    // Only a SectorsPart can have holes; other parts count as present throughout.
    const bool sectors = dynamic_cast<const FileSysImage2::SectorsPart*>(&part) != nullptr;
    std::int64_t run = -1;
    // The loop takes one step past the range, where nothing counts as present, so that a run
    // reaching the end is still closed. With 10, 11 and 13 present in [10, 14) the result is {10,
    // 2} and {13, 1}.
    for (std::int64_t lba = from; lba <= to; ++lba) {
        const bool present = lba < to && (!sectors || image.HasSector(static_cast<std::uint32_t>(lba)));
        if (present && run < 0)
            run = lba;
        if (!present && run >= 0) {
            out.push_back({static_cast<std::int32_t>(run), static_cast<std::uint32_t>(lba - run)});
            run = -1;
        }
    }
}

}  // namespace

POWWrites PlanPOWWrites(const std::vector<BDRTrackExtent>& split, const std::vector<BDRTrackExtent>& wanted,
                        const FileSysImage2& image)
{
    if (split.size() != wanted.size())
        throw KException(Result::GeneralError, "The disc's tracks differ from the layout");
    POWWrites writes;
    for (std::size_t i = 0; i < split.size(); ++i) {
        const std::int32_t w = split[i].nextWritable;
        const std::int32_t v = wanted[i].nextWritable;
        // A closed track takes no appended data, and equal addresses mean that the layout adds
        // nothing to the track.
        if (w == -1 || v == w)
            continue;
        if (v != -1 && v < w)
            throw KException(Result::GeneralError, "The layout appends below a track's next writable address");
        // A wanted -1 means the track is to be full, so the append runs to its end. Otherwise it
        // runs to the wanted next address: from 128 to 150 are 22 sectors, written as one cluster
        // of 32.
        const std::int64_t end = v == -1 ? std::int64_t{split[i].start} + split[i].size : v;
        writes.append.push_back({w, RoundUpToCluster(static_cast<std::uint32_t>(end - w))});
    }
    for (const auto& part : image.GetParts()) {
        const std::int64_t partStart = part->GetStart();
        const std::int64_t partEnd = static_cast<std::int64_t>(part->GetEnd());
        for (const BDRTrackExtent& t : split) {
            const std::int64_t trackEnd = std::int64_t{t.start} + t.size;
            // A track counts as recorded throughout when it is closed or its last recorded sector
            // is its final one. Otherwise the recorded part ends at the next writable address, and
            // what lies from there on is a matter for the append extents.
            const bool whole = t.nextWritable == -1 || trackEnd == std::int64_t{t.lastRecorded} + 1;
            const std::int64_t recordedEnd = whole ? trackEnd : t.nextWritable;
            const std::int64_t from = std::max<std::int64_t>(partStart, t.start);
            const std::int64_t to = std::min(partEnd, recordedEnd);
            if (from < to)
                AddOverwrite(image, *part, from, to, writes.overwrite);
        }
    }
    return writes;
}

// The members are initialised in the order the class declares them, so split_ must stay declared
// after laidOutOver_ and wanted_, which it reads once the parameters have been moved from.
POWJob::POWJob(const WriteParams& params, std::vector<BDRTrackExtent> laidOutOver, std::vector<BDRTrackExtent> wanted,
               FileSysImage2* image, std::uint32_t cacheSize, CallBacks* sink)
    : WriteTaskBase(nullptr, params, sink), laidOutOver_(std::move(laidOutOver)), wanted_(std::move(wanted)),
      image_(image), split_(SplitToLayout(laidOutOver_, wanted_)), cacheSize_(cacheSize)
{
    if (image_ != nullptr)
        writes_ = PlanPOWWrites(split_, wanted_, *image_);
}

POWJob::~POWJob() = default;

// The order matters: the comparison with the laid-out state comes first, because formatting and
// reserving tracks both change what the disc reports.
void POWJob::Prepare()
{
    SetWriteSpeed();
    CheckDiscUnchanged();
    bool notEmpty = false;
    if (const int code = DrvLib::IsDiscNotEmpty(*device_, &notEmpty))
        throw KException(code);
    if (!notEmpty) {
        DrvLib::MediumFormatter formatter(sink_);
        formatter.SetAbortCheck([this] { return aborted_.load(); });
        if (const int code = formatter.FormatBDR(*device_, Speed(params_.writeSpeed), kSRMPlusPOW))
            throw KException(code);
    }
    MatchTrackLayout();
    CheckSplitAsPlanned();
    items_.Clear();
    // Burn writes the append extents first and takes its sectors in sequence, so the items have to
    // be queued in that order too.
    BuildItems(writes_.append);
    BuildItems(writes_.overwrite);
    cacher_.reset(CreateDataProjectCacher(cacheSize_, GetSize(), &items_, sink_));
    cacheStart_ = 0;
}

void POWJob::CheckDiscUnchanged()
{
    std::vector<BDRTrackExtent> disc;
    if (const int code = ReadBDRTrackLayout(device_, disc))
        throw KException(code);
    // All four fields count here: a session added by another writer may leave start and size alone
    // and move only the recorded or writable address.
    const auto same = [](const BDRTrackExtent& a, const BDRTrackExtent& b) {
        return a.start == b.start && a.size == b.size && a.lastRecorded == b.lastRecorded &&
               a.nextWritable == b.nextWritable;
    };
    // The form of std::equal with both ends also fails when the track counts differ.
    if (std::equal(disc.begin(), disc.end(), laidOutOver_.begin(), laidOutOver_.end(), same))
        return;
    // Another writer recorded on the disc since the session was laid out:
    // writing it now would write over what that one recorded.
    failureCause_ = KString("the disc changed since Prepare");
    Log(KString("The disc changed since Prepare: its tracks are not those the session was laid out for"),
        LogLevel::Error);
    throw KException(Result::GeneralError);
}

// Walks the wanted tracks along the disc's tracks and compares their ends only;
// CheckSplitAsPlanned looks at the starts afterwards. A disc track of 6400 sectors at 0 wanted as
// two of 3200 is reserved up to 3200, its remainder becomes 3200 sectors at 3200, and the second
// wanted track then matches that end.
void POWJob::MatchTrackLayout()
{
    std::vector<BDRTrackExtent> disc;
    if (const int code = ReadBDRTrackLayout(device_, disc))
        throw KException(code);
    // Tracks can be split but not joined, so a layout with fewer tracks than the disc cannot be
    // reached.
    if (wanted_.size() < disc.size())
        throw KException(Result::GeneralError, "New tracks count shall be greater or equal to old tracks count.");
    std::size_t d = 0;
    for (const BDRTrackExtent& w : wanted_) {
        if (d >= disc.size())
            throw KException(Result::GeneralError, "Invalid track layout");
        const std::int64_t wantedEnd = std::int64_t{w.start} + w.size;
        const std::int64_t discEnd = std::int64_t{disc[d].start} + disc[d].size;
        if (wantedEnd == discEnd) {
            ++d;
            continue;
        }
        if (wantedEnd > discEnd)
            throw KException(Result::GeneralError, "Invalid track layout");
        // Reserving up to the wanted end splits the disc's track there.
        if (!device_->ReserveTrack(static_cast<std::uint32_t>(wantedEnd), true))
            ThrowSense("ReserveTrack");
        // The remainder stands in for the disc's track, so that the next wanted track is measured
        // against what is left of it.
        disc[d].size = static_cast<std::uint32_t>(discEnd - wantedEnd);
        disc[d].start = static_cast<std::int32_t>(wantedEnd);
    }
}

// Reads the tracks back from the drive, since the extents were planned on a prediction. Start,
// size and next writable address must match, as the append addresses rest on them; a difference in
// lastRecorded alone does not stop the job.
void POWJob::CheckSplitAsPlanned()
{
    std::vector<BDRTrackExtent> disc;
    if (const int code = ReadBDRTrackLayout(device_, disc))
        throw KException(code);
    const auto same = [](const BDRTrackExtent& a, const BDRTrackExtent& b) {
        return a.start == b.start && a.size == b.size && a.nextWritable == b.nextWritable;
    };
    if (!std::equal(disc.begin(), disc.end(), split_.begin(), split_.end(), same))
        throw KException(Result::GeneralError, "The disc's tracks differ from the layout");
}

// Gives each extent exactly as many sectors as it counts, with pregap items where no part covers
// it. An extent of 32 sectors at 128 over a part that ends at 150 becomes 22 sectors of the part
// and 10 of filler. The walk only moves forward, so it needs the parts in ascending address order.
void POWJob::BuildItems(const std::vector<POWWrites::Extent>& extents)
{
    for (const POWWrites::Extent& e : extents) {
        const std::int64_t end = std::int64_t{e.address} + e.count;
        std::int64_t at = e.address;
        for (const auto& part : image_->GetParts()) {
            const std::int64_t from = std::max<std::int64_t>(at, part->GetStart());
            const std::int64_t to = std::min<std::int64_t>(end, static_cast<std::int64_t>(part->GetEnd()));
            if (from >= to)
                continue;
            if (from > at)
                items_.Append(CreatePregapItem(static_cast<std::uint32_t>(from - at), kSectorSize));
            items_.Append(part->MakeItem(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)));
            at = to;
        }
        if (at < end)
            items_.Append(CreatePregapItem(static_cast<std::uint32_t>(end - at), kSectorSize));
    }
}

bool POWJob::TakeSectors(std::uint8_t* out, std::uint32_t count, std::uint64_t& written)
{
    std::uint32_t taken = 0;
    while (taken < count) {
        if (CheckAbort())
            return false;
        if (cacher_->HasError()) {
            errorCode_ = Result::SenseUnrecoveredReadError;
            return false;
        }
        // Asked before GetBlock: if it were asked afterwards, the cacher could add its last block
        // and finish in between, and the empty block would pass for data that ended early.
        const bool finished = cacher_->IsFinished();
        CacheBlock block = cacher_->GetBlock();
        if (block.count == 0) {
            if (finished) {
                Log(KString("The data of the pseudo-overwrite extents ended early"));
                errorCode_ = Result::SenseUnrecoveredReadError;
                return false;
            }
            Throttle();
            SleepMs(2);
            continue;
        }
        // A cluster may be gathered from several blocks, and a block may hold more than is still
        // needed. Only the sectors copied are released, so the rest of the block remains for the
        // next call.
        const std::uint32_t n = std::min(block.count, count - taken);
        std::memcpy(out + std::size_t{taken} * kSectorSize, block.data, std::size_t{n} * kSectorSize);
        block.count = n;
        cacher_->ReleaseBlock(block);
        taken += n;
    }
    written += std::uint64_t{count} * kSectorSize;
    return true;
}

bool POWJob::WriteCluster(std::int32_t address, std::uint8_t* data, std::uint32_t count)
{
    // WritePacket is passed no address, so current_ has to be set before the call.
    current_ = address;
    CacheBlock block{data, count, kSectorSize};
    std::uint32_t sent = count;
    return WritePacket(block, sent);
}

// Appended data goes out first, so a failure there returns before any recorded sector has been
// replaced.
bool POWJob::Burn()
{
    Log(KString("POWJob::Burn"), LogLevel::Hidden);
    WaitForCache();
    std::uint64_t written = 0;
    std::unique_ptr<std::uint8_t[]> cluster(new std::uint8_t[kBDClusterSectors * kSectorSize]);
    for (const POWWrites::Extent& e : writes_.append) {
        std::int32_t address = e.address;
        for (std::uint32_t left = e.count; left > 0;) {
            // Planned append counts are multiples of 32, so each pass writes a full cluster.
            const std::uint32_t n = std::min(kBDClusterSectors, left);
            if (!TakeSectors(cluster.get(), n, written) || !WriteCluster(address, cluster.get(), n))
                return false;
            address += static_cast<std::int32_t>(n);
            left -= n;
            ReportProgress(written);
            Throttle();
        }
    }
    for (const POWWrites::Extent& e : writes_.overwrite) {
        std::int32_t address = e.address;
        for (std::uint32_t left = e.count; left > 0;) {
            // The whole recorded cluster is read, the changed sectors put in
            // at their own places, and the cluster written back.
            const std::int32_t start = address - address % static_cast<std::int32_t>(kBDClusterSectors);
            const std::uint32_t offset = static_cast<std::uint32_t>(address - start);
            const std::uint32_t n = std::min(kBDClusterSectors - offset, left);
            DrvLib::CommandBuffer buffer(cluster.get(), kBDClusterSectors * kSectorSize);
            if (!device_->Read10(static_cast<std::uint32_t>(start), static_cast<std::uint16_t>(kBDClusterSectors),
                                 &buffer)) {
                LogFormat("The recorded cluster at %d cannot be read", start);
                errorCode_ = DrvLib::LastSenseResult(*device_);
                return false;
            }
            if (!TakeSectors(cluster.get() + std::size_t{offset} * kSectorSize, n, written) ||
                !WriteCluster(start, cluster.get(), kBDClusterSectors))
                return false;
            address += static_cast<std::int32_t>(n);
            left -= n;
            ReportProgress(written);
            Throttle();
        }
    }
    return true;
}

// Completion is waited for even after a refused flush, and an error code set earlier is kept,
// since it is nearer to the cause.
bool POWJob::Finish()
{
    const int result = device_->FlushCache(kCompletionLimitMs, true) ? 0 : RefusedFlush();
    WaitForCompletion();
    if (result != 0 && errorCode_ == 0)
        errorCode_ = result;
    return result == 0;
}

}  // namespace Projects

// The caller owns the job returned. Null is refused here because the constructor would accept it
// and plan no writes at all.
Projects::POWJob* CreatePOWJob(const Projects::WriteParams& params,
                               const std::vector<Projects::BDRTrackExtent>& laidOutOver,
                               const std::vector<Projects::BDRTrackExtent>& wanted, FileSysImage2* image,
                               std::uint32_t cacheSize, CallBacks* sink)
{
    if (image == nullptr)
        throw KException(Result::GeneralError, KString());
    return new Projects::POWJob(params, laidOutOver, wanted, image, cacheSize, sink);
}
