// BDRDiscState: what a BD-R formatted for pseudo-overwrite (MMC-6 4.5.3.5)
// records beside its sectors: its tracks, its spare area and the
// replacements of overwritten clusters, as the side file (".bdi") beside a
// BD-R image stores them.
//
// The side file, all little-endian: N, N track records {start cluster, size
// in clusters, last recorded sector, next writable cluster} (FFFFFFFFh:
// none), the spare-area record, M, and M replacement pairs {overwritten
// cluster, replacement cluster} in order. At most kMaxTracks tracks; every
// lookup of a cluster's track or replacement is a binary search, so a side
// file costs its size to load. A side file that contradicts itself is not
// taken: the medium then reads as unformatted (and the image beside it is
// refused, BDRImageDevice).
//
// An empty side file is the blank one a new image's first session was
// putting in place (see Parse). A side file belongs to one image: the one
// whose name it shares ("W.img", "W" and "W.iso" all share "W.bdi") only
// when that image agrees with it (DisagreementWith) and holds nothing it
// does not record (WrittenPast), so that it records which state of that
// image it commits. The image is at least as long as what the sessions
// wrote and no longer than the medium (empty while the medium is not
// formatted), and the side file of a formatted medium carries a tag of its
// image in the spare-area record's last-recorded sector, a field that holds
// FFFFFFFFh otherwise and that readers of the side file never used (so that
// they take the side file as before). For a blank medium the tag is a
// digest of the extension of its image's name, the part of the name that
// the side file's name does not share, so that the pair keeps it when
// copied, moved or renamed together, and no other image that shares the
// side file's name takes it (side file formats 2 and 3 tagged it with
// its image's inode number, which is taken as that). For a medium that
// holds a session it is a digest of the newest data, as the state reads
// them, of the clusters a later session rewrites where a file system keeps
// its structures (UDF: the volume descriptors, the integrity sequence, the
// metadata file): the first clusters of each track and its last recorded
// one (SampleClusters).
// A copy of the image with its side file keeps the tag. Side files written
// before the tag was a digest of these clusters carry one of the first and
// the last recorded cluster (taken as that), or before that none (taken on
// the rest of these rules alone); this library writes the digest of these
// clusters from its next save on, which a library that tags with the first
// and last recorded cluster takes for another image's.
//
// Whatever the tag, an image that holds anything in the clusters the state
// leaves unrecorded or past the end of what its sessions wrote holds a
// later state, unless a job stopped before its end may have written it (the
// bound it kept for this state, BDRWriteBound, takes it; the job that takes
// the image next frees it): a later session, recorded by a side file since
// replaced by this one, wrote there. What a later session wrote first may
// be zeros (a session that only removes files writes the new, empty
// extents of the UDF metadata file and its mirror first, then the
// replacements of the clusters it rewrites; the copies of those to their
// own addresses leave a state that had replaced them already reading its
// own replacements, unchanged), so every unrecorded cluster that the file
// holds data in is read (WrittenPast: holes are passed over, but where the
// file system keeps none, that is the whole medium). A state that records
// a session spares that: its mark (MarkSector), which the job that records
// the state writes after its copies into the cluster a later session
// writes first, its mark cluster (the first unrecorded cluster of the first
// track with room, else of the spare area: where any later session puts
// its first replacement, and without one it changes nothing the file
// system reaches), tells while it is there that no later session wrote.
// The mark lies where the medium holds nothing (it is no part of the plain
// image a reader sees) and names the state by its Identity, the digest of
// what its side file records, its tag left out, so that a copy of the side
// file that any library tagged is taken by the same rules.
//
// A stopped job's bound is kept for the state's Seal: its Identity and what
// the image held of it (as its tag digests it) when the job began, which a
// later session's copies change. The job left the state's own replaced
// clusters copied to their own addresses (it made the copies when it took
// the image): a replaced cluster whose own address holds other data than
// its replacement was copied there by a later session, and the bound then
// counts for nothing (HoldsItsCopies, BDRStoppedJobs).
//
// A cluster's newest data is the data of its replacement when it has one.
// The image file also holds it at the cluster's own address, once copied
// there (BDRImageDevice), so that the image reads as a plain image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DrvLib {

class BDRWriteBound;

class BDRDiscState {
public:
    static constexpr uint32_t kClusterSectors = 32;
    static constexpr uint32_t kSectorBytes = 2048;
    static constexpr uint32_t kClusterBytes = kClusterSectors * kSectorBytes;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // The formatted medium: one track of 100000 clusters, a spare area of
    // 100 clusters one cluster behind it.
    static constexpr uint32_t kTrackClusters = 100000;
    static constexpr uint32_t kSpareStart = 100001;
    static constexpr uint32_t kSpareClusters = 100;
    // Track numbers are 16-bit in the disc and track information (MMC): a
    // side file with more tracks is not taken, and no reservation makes more.
    static constexpr uint32_t kMaxTracks = 0xFFFF;
    // A side file holds at most one track per cluster of the medium and one
    // replacement per cluster.
    static constexpr uint32_t kMaxClusters = kSpareStart + kSpareClusters;
    // The size of the largest side file.
    static constexpr uint64_t kMaxSideFileBytes = 24 + 16ull * kMaxTracks + 8ull * kMaxClusters;

    struct Area {
        uint32_t startCluster = 0;
        uint32_t clusters = 0;
        uint32_t lastRecorded = kNone;  // sector address
        uint32_t nextWritable = kNone;  // cluster
        bool HasRoom() const { return nextWritable != kNone; }
        bool Holds(uint32_t cluster) const { return cluster >= startCluster && cluster - startCluster < clusters; }
    };
    struct Replacement {
        uint32_t overwritten;
        uint32_t replacement;
    };

    std::vector<Area> tracks;  // in address order, none overlapping
    Area spare{0, 0, 0, 0};
    std::vector<Replacement> replacements;  // by overwritten cluster, ascending

    // Takes the state a side file's bytes describe: null, or what in them
    // contradicts itself (the state is then unformatted).
    const char* Parse(const uint8_t* bytes, std::size_t size);
    // The side file of the state.
    std::vector<uint8_t> Bytes() const;
    void Clear() { *this = BDRDiscState(); }

    bool IsFormatted() const { return !tracks.empty(); }
    // Some track or the spare area holds a recorded cluster: the medium
    // holds a session.
    bool RecordsSession() const;
    // The track holding cluster, or -1.
    int FindTrack(uint32_t cluster) const;
    // The cluster that holds cluster's newest data.
    uint32_t Resolve(uint32_t cluster) const;
    // The clusters of each track and of the spare area that nothing was
    // recorded in ([first, end) from its next writable cluster on): where a
    // session writes before it is recorded.
    std::vector<std::pair<uint32_t, uint32_t>> UnrecordedClusters() const;
    // The next writable cluster of the track or spare area holding cluster
    // (its end when it is full); cluster itself when none holds it.
    uint32_t NextWritableFrom(uint32_t cluster) const;

    // The byte after the last one the recorded sessions wrote into the
    // image: nothing beyond it is recorded.
    uint64_t RecordedEnd() const;
    // The clusters of the track or spare area holding cluster that nothing
    // was recorded in (as UnrecordedClusters gives them); {cluster, cluster
    // + 1} when none holds it there.
    std::pair<uint32_t, uint32_t> UnrecordedAround(uint32_t cluster) const;
    // FNV-1a, 64 bits, of the bytes, from digest on: the digest of the tags
    // and of the records kept beside a side file.
    static constexpr uint64_t kDigestStart = 0xCBF29CE484222325ull;
    static uint64_t Digest(const uint8_t* bytes, std::size_t size, uint64_t digest = kDigestStart);
    // The part of an image's name that its side file's name does not share:
    // its extension, with its dot ("" for none).
    static std::string ExtensionOf(const std::string& imagePath);
    // Whether every byte is zero (a cluster nothing was written in).
    static bool IsZero(const std::vector<uint8_t>& bytes);
    // Whether the image file open at descriptor, whose name has the
    // extension given ("" for none), is the one this state records, holding
    // its clusters (see above; read with pread): null, or what disagrees.
    const char* DisagreementWith(int descriptor, std::string_view extension) const;
    // Whether the image open at descriptor holds a later state than this
    // one (see above): data where this state records none, or past the end
    // of what its sessions wrote, that neither its mark nor what stopped
    // takes accounts for.
    bool WrittenPast(int descriptor, const BDRWriteBound& stopped) const;
    // Whether the own address of every replaced cluster in the image open
    // at descriptor holds what replaced it: the copies the state's job (or
    // the next one's take) made, which a later session's copies change.
    bool HoldsItsCopies(int descriptor) const;
    // Whether the image open at descriptor holds, at the own address of a
    // replacement this state records and before does not, the data of its
    // replacement (or cannot be read there): copied by a session recorded
    // after before, as a session's own copies follow its side file. A
    // cluster that before's own tag samples, while that tag holds, is no
    // such copy: the killed session may have rewritten it with its data.
    // Only the temporary side files of formats 2 to 5 need it
    // (BDRStoppedJobs).
    bool CopiesReplacementsBeyond(int descriptor, const BDRDiscState& before) const;
    // A digest of what the side file records, its tag left out.
    uint64_t Identity() const;
    // The Identity with what the image open at descriptor holds of the
    // state (the clusters a tag digests, as the state reads them): what a
    // stopped job's bound is kept for (BDRWriteBound).
    uint64_t Seal(int descriptor) const;
    // The mark cluster (see above); kNone for a state that records no
    // session or has no unrecorded cluster left.
    uint32_t MarkCluster() const;
    // The mark's sector, the first of the mark cluster, whose others hold
    // zeros: "QLN BD-R MARK", three zero bytes, the Identity
    // (little-endian), zeros.
    std::vector<uint8_t> MarkSector() const;
    // Whether the mark cluster of the image open at descriptor, size bytes
    // long, holds the mark.
    bool HoldsMark(int descriptor, uint64_t size) const;
    // Calls each with the offset and size of each piece of the file open at
    // descriptor in [from, to) that may hold data (holes passed over), a
    // cluster at most, aligned to clusters, until it answers other than 0:
    // that answer (or the errno of a failed seek), else 0. The file's
    // offset is put back.
    static int ForEachDataCluster(int descriptor, uint64_t from, uint64_t to,
                                  const std::function<int(uint64_t at, std::size_t size)>& each);
    // Tags the state with the image open at descriptor (its extension as
    // above), read as it holds the state now (its clusters on the medium,
    // before the side file is put in place): false when the image cannot be
    // read.
    bool TagWith(int descriptor, std::string_view extension);

private:
    // At most this many clusters are read for the tag.
    static constexpr std::size_t kSampleClusters = 64;
    // The first clusters of each track read for the tag.
    static constexpr uint32_t kSampleFirsts = 8;

    // The clusters the tag digests (see above), in track order.
    std::vector<uint32_t> SampleClusters() const;
    // The tag of the newest data of the clusters, as this state reads them
    // from the image open at descriptor, size bytes long: 0 when it cannot
    // be read.
    uint32_t DigestOf(int descriptor, uint64_t size, const std::vector<uint32_t>& clusters) const;
    // The tag side files carried before it was a digest of the state: the
    // newest data of the first and the last recorded cluster.
    uint32_t EarlierTagOf(int descriptor, uint64_t size) const;
    uint32_t tag_ = 0;  // 0: none (a side file written before tags)
};

}  // namespace DrvLib
