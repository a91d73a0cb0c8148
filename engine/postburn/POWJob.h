// The pseudo-overwrite write of a BD-R (MMC-6 4.5.3.5, SRM+POW): a session
// of UDF 2.60 changes structures that an earlier session recorded by
// writing them again at their addresses (the drive records replacement
// clusters and remaps them), and appends the data of new files behind what
// the tracks hold.
//
// BDRTrackExtent: one track of a BD-R as the drive reports it or as a
// layout wants it. TrackSpace: the free space of one track as an allocator
// hands it out. POWJob: the write task over a FileSysImage2 that makes the
// disc's tracks match the wanted layout (splitting tracks by reservation,
// formatting a blank disc for pseudo-overwrite first), appends the new
// extents and overwrites the recorded ones, each in read-modify-write of
// whole 32-sector clusters.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/write/WriteTaskBase.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/FileSysImage2.h"

namespace Projects {

// Sectors of a BD cluster: the unit a pseudo-overwrite session appends and
// writes again.
constexpr std::uint32_t kBDClusterSectors = 32;

struct BDRTrackExtent {
    std::int32_t start = 0;
    std::uint32_t size = 0;          // sectors
    std::int32_t lastRecorded = -1;  // -1: the drive reports none
    std::int32_t nextWritable = -1;  // -1: not appendable
};

// The tracks of the BD-R in recorder: 0, Result::GeneralError (4) (not a
// BD-R), or the code of a refused query. A blank disc is one track over the
// whole capacity.
int ReadBDRTrackLayout(DrvLib::MMDevice* recorder, std::vector<BDRTrackExtent>& tracks);

class TrackSpace {
public:
    TrackSpace(std::int32_t start, std::uint32_t length, std::int32_t lastUsed, std::int32_t nextFree)
        : start_(start), length_(length), lastUsed_(lastUsed), nextFree_(nextFree)
    {
    }

    // Nothing more goes into the track.
    void MarkFull();
    // Takes n sectors at the next free address; KException
    // Result::GeneralError (4) for a closed or full track or more than it
    // holds.
    void Allocate(std::uint32_t n);
    // Recorded to its end, or closed.
    bool IsFull() const { return nextFree_ == -1 || lastUsed_ == End() - 1; }

    std::int32_t GetStart() const { return start_; }
    std::uint32_t GetLength() const { return length_; }
    std::int32_t End() const { return start_ + static_cast<std::int32_t>(length_); }
    std::int32_t GetLastUsed() const { return lastUsed_; }
    std::int32_t GetNextFree() const { return nextFree_; }
    void SetLength(std::uint32_t length) { length_ = length; }
    void SetNextFree(std::int32_t next) { nextFree_ = next; }

private:
    std::int32_t start_;
    std::uint32_t length_;
    std::int32_t lastUsed_;
    std::int32_t nextFree_;
};

// What a pseudo-overwrite session writes: the append extents (from a
// track's next writable address to where the layout's data end, whole
// clusters) and the overwrite extents (the sectors of the session image that
// lie where a track is recorded).
struct POWWrites {
    struct Extent {
        std::int32_t address;
        std::uint32_t count;
    };
    std::vector<Extent> append;
    std::vector<Extent> overwrite;

    // The bytes of both: what the session writes.
    std::uint64_t Bytes() const;
};

// The disc's tracks as splitting them to the wanted layout leaves them: one
// per wanted track, its recorded part kept where a disc track begins, a new
// track appendable from its start.
std::vector<BDRTrackExtent> SplitToLayout(const std::vector<BDRTrackExtent>& disc,
                                          const std::vector<BDRTrackExtent>& wanted);
// The writes of the session image over the split tracks (SplitToLayout)
// into the wanted layout: KException Result::GeneralError (4) for track
// lists of two lengths or a layout that appends below a track's next
// writable address.
POWWrites PlanPOWWrites(const std::vector<BDRTrackExtent>& split, const std::vector<BDRTrackExtent>& wanted,
                        const FileSysImage2& image);

class POWJob : public WriteTaskBase {
public:
    // laidOutOver: the disc's tracks when the session was laid out; wanted:
    // the layout the disc is given; image: the session's sectors and file
    // data at their addresses (not owned, must outlive the job). The writes
    // are planned here, from the tracks the disc will have.
    POWJob(const WriteParams& params, std::vector<BDRTrackExtent> laidOutOver, std::vector<BDRTrackExtent> wanted,
           FileSysImage2* image, std::uint32_t cacheSize, CallBacks* sink);
    ~POWJob() override;

    // The bytes of the planned writes, from construction on.
    std::uint64_t GetSize() override { return writes_.Bytes(); }
    // "the disc changed since Prepare" after a job refused for it.
    KString GetFailureCause() override { return failureCause_; }

    const POWWrites& GetWrites() const { return writes_; }

protected:
    // Checks that the disc is as the session was laid out for (another
    // writer may have recorded on it since: the session would write over
    // what it recorded), formats a blank disc, splits the disc's tracks to
    // the wanted layout and checks them against the plan, builds the
    // items and the cacher. Throws KException: Result::GeneralError (4) with
    // its cause for a disc that changed, "The disc's tracks differ from the
    // layout" for split tracks other than planned.
    void Prepare() override;
    // The append extents, then the overwrite extents.
    bool Burn() override;
    // Flushes the recorder's cache.
    bool Finish() override;
    bool Done() override { return true; }
    void BeginBurn(const CacheBlock&) override {}

private:
    void CheckDiscUnchanged();
    void MatchTrackLayout();
    void CheckSplitAsPlanned();
    void BuildItems(const std::vector<POWWrites::Extent>& extents);
    // Copies the next count sectors of the cacher into out; false (with the
    // error code set) on an abort, a read error or data that ends early.
    bool TakeSectors(std::uint8_t* out, std::uint32_t count, std::uint64_t& written);
    bool WriteCluster(std::int32_t address, std::uint8_t* data, std::uint32_t count);

    std::vector<BDRTrackExtent> laidOutOver_;
    std::vector<BDRTrackExtent> wanted_;
    FileSysImage2* image_;
    std::vector<BDRTrackExtent> split_;  // the disc's tracks once split to the wanted layout
    POWWrites writes_;
    BurnItemList items_;
    std::uint32_t cacheSize_;
    KString failureCause_;
};

}  // namespace Projects

// The job; KException Result::GeneralError (4) for a null image.
Projects::POWJob* CreatePOWJob(const Projects::WriteParams& params,
                               const std::vector<Projects::BDRTrackExtent>& laidOutOver,
                               const std::vector<Projects::BDRTrackExtent>& wanted, FileSysImage2* image,
                               std::uint32_t cacheSize, CallBacks* sink);
