// BDRPOWImageAllocator: hands out the sectors of a BD-R recorded with
// pseudo-overwrite to the UDF 2.60 builder, from the tracks the disc has:
// clusters of 32 sectors, each allocation at the next writable sector of
// the first track that still has room (aligned as asked). A blank disc's
// first 320 sectors become a track of their own (the volume's fixed
// structures), and the last cluster of the last open track a full track of
// its own (the reserve descriptor sequence and the closing anchor), so that
// the data of later sessions always have an open track between them. What
// no track has room for is taken behind the medium's end, so that a session
// too large for the medium is laid out whole and tells what it takes of the
// medium's free sectors (GetNeeded).
#pragma once

#include <vector>

#include "engine/postburn/POWJob.h"
#include "filesystems/udf/ImageAllocator.h"

namespace Projects {

class BDRPOWImageAllocator : public FileSys::UDFLib::IImageAllocator {
public:
    static constexpr std::uint32_t kFirstTrackSectors = 320;

    // KException Result::GeneralError (4) "No tracks to write specified." for
    // an empty list.
    explicit BDRPOWImageAllocator(const std::vector<BDRTrackExtent>& tracks);

    FileSys::UDFLib::ExtentList Allocate(std::uint32_t byteSize) override;
    // Absolute sectors for byteSize bytes: behind the medium's end (see
    // GetShortfall) once no track has room left; past the last sector address
    // there, KException::TooMuchData carrying what the allocations before
    // this one took (GetNeeded), which the layout turns into what must go.
    FileSys::UDFLib::ExtentList AllocateAligned(std::uint32_t kind, std::uint32_t byteSize,
                                                std::uint32_t alignment) override;
    FileSys::UDFLib::ExtentList Allocate64(std::uint64_t byteSize) override;
    std::uint32_t GetLastAllocated() const override { return lastAllocated_; }
    // The sectors taken behind the medium's end: 0 when everything fits.
    std::uint64_t GetShortfall() const { return shortfall_; }
    // The sectors of the tracks' free room the session takes, and what it
    // takes behind the medium's end: every sector allocated (the sectors
    // skipped in front of an aligned allocation included, and the end of a
    // track too short for one when a later track takes it; not the end of
    // the last track with room, nor the sectors skipped in front of an
    // allocation that passes the medium's end, which a smaller session
    // would fill) and the closing anchor's cluster reserved on a blank disc.
    // At most the free room when the session fits; else the room plus what
    // must go.
    std::uint64_t GetNeeded() const { return taken_ + shortfall_; }

    // The tracks as the allocations left them: the layout the disc is given.
    std::vector<BDRTrackExtent> GetLayout() const;
    const std::vector<TrackSpace>& GetTracks() const { return tracks_; }
    // Splits the track at index at lba (a multiple of 32 inside it; lba at its
    // start does nothing): KException Result::GeneralError (4) otherwise.
    void Split(std::size_t index, std::int32_t lba);

private:
    FileSys::UDFLib::ExtentList Take(std::uint64_t bytes, std::uint32_t alignment);

    std::vector<TrackSpace> tracks_;
    std::size_t cursor_ = 0;
    std::uint32_t lastAllocated_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t shortfall_ = 0;
};

}  // namespace Projects
