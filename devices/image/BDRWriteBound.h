// BDRWriteBound: how far a BD-R session may have written beyond what the
// side file in place records, kept before it writes there, so that the job
// that takes the image after the session was stopped (killed, a power loss)
// frees that much and no more, also where the file system neither punches
// holes nor finds them (BDRImageDevice).
//
// A session writes each track, and the spare area, cluster after cluster
// from the next writable cluster the side file in place records. Its bound
// holds, for each area it wrote, the clusters from that one up to one past
// the last it may reach; before a write past it, that range is widened to
// twice the clusters the session wrote in the area (at least kMinClusters).
// The record (Bytes) is kept in the session's journal (BDRJournal), at
// kOffset, before the session writes: "QLNS", the Seal of the state the side
// file in place records (BDRDiscState: its Identity and what the image held
// of it), the count of ranges (kAllCount for every cluster: none follow),
// each range's first and end cluster, and a digest (FNV-1a, 64 bits) of what
// precedes it, all little-endian. A record kept for another state than the
// one in place bounds nothing. The temporary side files of format 5 keep
// the same record at the same place, those of formats 3 and 4 "QLNW"
// without a state, whose ranges are taken; what they left without a whole
// record is read by BDRStoppedJobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/image/BDRDiscState.h"

namespace DrvLib {

class BDRWriteBound {
public:
    struct Range {
        uint32_t first;
        uint32_t end;  // one past the last cluster
    };
    // The record's place in the temporary side file, and its room.
    static constexpr uint64_t kOffset = (BDRDiscState::kMaxSideFileBytes + 4095) / 4096 * 4096;
    static constexpr std::size_t kRoom = 65536;
    // The clusters a range takes at least beyond the one that widens it.
    static constexpr uint32_t kMinClusters = 32;
    // The count of ranges a record of every cluster holds (none follow).
    static constexpr uint32_t kAllCount = 0xFFFFFFFF;

    // Whether the session may have written the cluster.
    bool Covers(uint32_t cluster) const;
    bool IsEmpty() const { return ranges_.empty(); }
    // Widens the range that begins at first (the first cluster of its area
    // the side file in place leaves unrecorded) to take cluster, within the
    // area's end.
    void Widen(uint32_t first, uint32_t cluster, uint32_t end);
    // No ranges, for the state of that Seal.
    void Clear(uint64_t state = 0)
    {
        ranges_.clear();
        state_ = state;
    }
    const std::vector<Range>& Ranges() const { return ranges_; }
    // Takes every cluster (one range over them all): a stopped job's whose
    // bound is not known.
    void TakeAll() { ranges_.assign(1, Range{0, BDRDiscState::kNone}); }
    // The record; of every cluster when the ranges do not fit in its room.
    std::vector<uint8_t> Bytes() const;
    // Adds the ranges of a record kept for the state of that Seal (none of
    // one kept for another): false when the bytes hold no whole record.
    bool Add(const uint8_t* bytes, std::size_t size, uint64_t state);
    // Adds the ranges of a whole record whatever state it was kept for, that
    // state's Seal into *state (0 for a "QLNW" record, which keeps none):
    // false when the bytes hold no whole record.
    bool AddKept(const uint8_t* bytes, std::size_t size, uint64_t* state);
    // Adds the ranges of another bound.
    void Add(const BDRWriteBound& other) { ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end()); }
    // Adds the clusters that inPlace leaves unrecorded and cut records: what
    // the session of the side file cut (a temporary side file of format 5
    // whose record its session cut off as it put that side file in place)
    // wrote.
    void TakeRecordedBy(const BDRDiscState& cut, const BDRDiscState& inPlace);

private:
    std::vector<Range> ranges_;
    uint64_t state_ = 0;
};

}  // namespace DrvLib
