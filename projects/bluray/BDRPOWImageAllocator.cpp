/*
 * Hands out sectors as extents, walking the tracks from the front and filling each from its next
 * free sector. The constructor copies the tracks and uses Split to set apart the start of a blank
 * disc and the last cluster. The allocation calls all end in Take, whose cursor_ only moves
 * forward, so the order of the calls decides the addresses. taken_ counts sectors used inside the
 * tracks and shortfall_ those placed behind the last track's end; GetNeeded adds the two.
 */
#include "projects/bluray/BDRPOWImageAllocator.h"

#include <algorithm>

#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

using FileSys::UDFLib::ExtentList;

BDRPOWImageAllocator::BDRPOWImageAllocator(const std::vector<BDRTrackExtent>& tracks)
{
    if (tracks.empty())
        throw KException(Result::GeneralError, "No tracks to write specified.");
    for (const BDRTrackExtent& t : tracks)
        tracks_.emplace_back(t.start, t.size, t.lastRecorded, t.nextWritable);
    // A next free sector of 0 marks the blank disc. A first track of 320 sectors or fewer stays
    // whole, as nothing would be left behind the cut.
    if (!tracks_.front().IsFull() && tracks_.front().GetNextFree() == 0 &&
        tracks_.front().GetLength() > kFirstTrackSectors)
        Split(0, static_cast<std::int32_t>(kFirstTrackSectors));
    TrackSpace& last = tracks_.back();
    if (!last.IsFull()) {
        // Rounds the last sector down to its cluster: a track whose End() is 6400 gives 6399 / 32
        // * 32 = 6368. If the next free sector already lies at or behind that, nothing is split
        // off.
        const std::int32_t lastCluster = (last.End() - 1) / static_cast<std::int32_t>(kBDClusterSectors) *
                                         static_cast<std::int32_t>(kBDClusterSectors);
        if (lastCluster > last.GetNextFree()) {
            Split(tracks_.size() - 1, lastCluster);
            // Split inserts into tracks_, which can invalidate the reference last, so the new
            // track is fetched again with back().
            tracks_.back().MarkFull();
            taken_ += tracks_.back().GetLength();
        }
    }
}

void BDRPOWImageAllocator::Split(std::size_t index, std::int32_t lba)
{
    TrackSpace& track = tracks_.at(index);
    if (lba == track.GetStart())
        return;
    if (lba <= track.GetStart() || lba > track.End() - 1)
        throw KException(Result::GeneralError, "Split lba shall be in track boundaries");
    if (lba % static_cast<std::int32_t>(kBDClusterSectors) != 0)
        throw KException(Result::GeneralError, "Split lba shall be integral multiple of cluster size");
    const std::uint32_t rest = static_cast<std::uint32_t>(track.End() - lba);
    track.SetLength(track.GetLength() - rest);
    // The front part has no free sector left when its next free one lay at or behind the cut.
    if (track.GetNextFree() >= track.End())
        track.SetNextFree(-1);
    // Inserting right behind the split track keeps address order, which Take needs to treat back()
    // as the medium's end. The insertion may move elements, so track must not be used afterwards.
    tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(index) + 1, TrackSpace(lba, rest, -1, lba));
}

ExtentList BDRPOWImageAllocator::Allocate(std::uint32_t byteSize) { return AllocateAligned(0, byteSize, 1); }

ExtentList BDRPOWImageAllocator::AllocateAligned(std::uint32_t, std::uint32_t byteSize, std::uint32_t alignment)
{
    return Take(byteSize, std::max<std::uint32_t>(alignment, 1));
}

ExtentList BDRPOWImageAllocator::Allocate64(std::uint64_t byteSize) { return Take(byteSize, 1); }

// A request gives several extents when it spans tracks or exceeds kMaxExtentBlocks; only its first
// piece is aligned. Zero bytes allocate nothing and return an empty list.
ExtentList BDRPOWImageAllocator::Take(std::uint64_t bytes, std::uint32_t alignment)
{
    const std::uint64_t before = GetNeeded();
    ExtentList out;
    std::uint64_t left = (bytes + kImageSectorSize - 1) / kImageSectorSize;
    bool first = true;
    // The end of a track too short for an aligned allocation: taken when a
    // later track takes the allocation.
    std::uint64_t passed = 0;
    // The sectors skipped in front of this allocation to align it.
    std::uint64_t skipped = 0;
    while (left > 0) {
        while (cursor_ < tracks_.size() && tracks_[cursor_].IsFull())
            ++cursor_;
        if (cursor_ == tracks_.size()) {
            // No track has room: the rest goes behind the medium's end, in
            // the addresses there are. A smaller session ends this
            // allocation with the last track's end (tracks end on a
            // cluster), what comes before it filling the sectors skipped.
            taken_ -= skipped;
            // Zeroed so that further rounds for the same request do not subtract the gap again.
            skipped = 0;
            const std::int64_t at = std::int64_t{tracks_.back().End()} + static_cast<std::int64_t>(shortfall_);
            const std::uint64_t n = std::min<std::uint64_t>(left, ExtentList::kMaxExtentBlocks);
            // Tested before the casts below, which would otherwise wrap the address to 32 bits.
            if (at + static_cast<std::int64_t>(n) > std::int64_t{0xFFFFFFFF})
                throw KException::TooMuchData(before);
            out.Append(ExtentList(static_cast<std::uint32_t>(at), n * kImageSectorSize));
            lastAllocated_ = static_cast<std::uint32_t>(at + static_cast<std::int64_t>(n) - 1);
            shortfall_ += n;
            left -= n;
            continue;
        }
        TrackSpace& track = tracks_[cursor_];
        std::int64_t at = track.GetNextFree();
        taken_ += passed;
        passed = 0;
        if (first && alignment > 1) {
            const std::int64_t aligned = (at + alignment - 1) / alignment * alignment;
            // One whole alignment unit must fit behind the aligned sector. With alignment 32 and
            // next free sector 330, aligned is 352: a track ending at 384 is used and 22 sectors
            // are skipped, while one ending at 380 is marked full and its 50 sectors go into
            // passed.
            if (aligned + std::int64_t{alignment} > track.End()) {
                passed = static_cast<std::uint64_t>(track.End() - at);
                track.MarkFull();
                continue;
            }
            if (aligned > at) {
                track.Allocate(static_cast<std::uint32_t>(aligned - at));
                skipped = static_cast<std::uint64_t>(aligned - at);
                taken_ += skipped;
            }
            at = aligned;
        }
        const std::uint64_t room = static_cast<std::uint64_t>(track.End() - at);
        const std::uint64_t n = std::min<std::uint64_t>({left, room, ExtentList::kMaxExtentBlocks});
        track.Allocate(static_cast<std::uint32_t>(n));
        taken_ += n;
        ExtentList piece(static_cast<std::uint32_t>(at), n * kImageSectorSize);
        out.Append(piece);
        lastAllocated_ = std::max(lastAllocated_, static_cast<std::uint32_t>(at + n - 1));
        left -= n;
        first = false;
    }
    // The last extent ends with the last byte asked for.
    if (!out.Extents().empty())
        out.Extents().back().length -= static_cast<std::uint32_t>(out.GetTotalSize() - bytes);
    return out;
}

std::vector<BDRTrackExtent> BDRPOWImageAllocator::GetLayout() const
{
    std::vector<BDRTrackExtent> layout;
    for (const TrackSpace& t : tracks_)
        layout.push_back({t.GetStart(), t.GetLength(), t.GetLastUsed(), t.GetNextFree()});
    return layout;
}

}  // namespace Projects
