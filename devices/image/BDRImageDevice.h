// BDRImageDevice: a recorder that writes a BD-R with pseudo-overwrite
// (MMC-6 4.5.3.5) into an image file. The medium is formatted into clusters
// of 32 sectors, written in tracks at each track's next writable cluster;
// a recorded cluster is "overwritten" by writing the new cluster into the
// next writable cluster of a track (or of the spare area when no track has
// one left) and recording the replacement, which reads then follow. The
// image file also holds every cluster's newest data at its own address, so
// that it reads as a plain image without the replacements.
//
// Tracks, spare area and replacements are kept in a side file beside the
// image: the image path with the extension of its last component replaced
// by ".bdi" (appended when it has none). All little-endian: N, N track
// records {start cluster, size in clusters, last recorded sector, next
// writable cluster} (FFFFFFFFh: none), the spare-area record, M, and M
// replacement pairs {overwritten cluster, replacement cluster} in order.
// At most kMaxTracks tracks; every lookup of a cluster's track or
// replacement is a binary search, so a side file costs its size to load.
// A side file that contradicts itself is not taken: the medium then reads
// as unformatted.
//
// A session is recorded when the side file that describes it is in place.
// Until then the image still reads as the sessions before it: appended and
// replacement clusters go into clusters the side file on the medium leaves
// unrecorded, and a replaced cluster's newest data is copied to its own
// address only once the side file is in place (CommitSession). The job
// that takes the image secures the side file's replacement (a temporary
// file beside it with room for the largest side file) before it writes a
// sector; a job that fails leaves the side file as it was and cuts a
// continued image back to its length.
#pragma once

#include <vector>

#include "devices/image/ImageDeviceBase.h"
#include "foundation/KFileReplacement.h"

namespace DrvLib {

class BDRImageDevice : public ImageDeviceBase {
public:
    static constexpr uint32_t kClusterSectors = 32;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // The formatted medium: one track of 100000 clusters, a spare area of
    // 100 clusters one cluster behind it.
    static constexpr uint32_t kTrackClusters = 100000;
    static constexpr uint32_t kSpareStart = 100001;
    static constexpr uint32_t kSpareClusters = 100;
    // Track numbers are 16-bit in the disc and track information (MMC): a
    // side file with more tracks is not taken, and no reservation makes more.
    static constexpr uint32_t kMaxTracks = 0xFFFF;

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

    // Loads the side file when the path is not empty. Never a fresh image:
    // an existing image is continued, not deleted.
    BDRImageDevice(const KString& imagePath, CallBacks* sink = nullptr);
    ~BDRImageDevice() override;

    MediumType GetMediumType() override;
    bool IsPOWFeatureCurrent() override { return true; }
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override;
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override;
    bool ReadDiscInformation(uint8_t* info) override;
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    // One track over the medium and the spare area; 30h/10h when formatted already.
    bool FormatUnit(const uint8_t* parameterList) override;
    // Splits the track holding the cluster at address (a cluster's first
    // sector beyond the track's next writable cluster): 24h/00h otherwise.
    bool ReserveTrack(uint32_t sizeOrAddress, bool byAddress) override;
    // Each cluster through its replacement.
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    // Appends at a track's next writable cluster or replaces a recorded
    // cluster; 21h/00h beyond a next writable cluster or outside the tracks,
    // 32h/00h when no track and no spare cluster is left for a replacement.
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    // The image opened for writing keeps the state it has; otherwise the
    // side file is loaded again.
    bool OpenImage(int mode) override;
    // A session written and not yet recorded is recorded (CommitSession).
    void CloseImage() override;
    // The image taken as any image's, then the side file's replacement
    // secured: Result::CouldNotCreateFile (140) when it cannot be created
    // beside the image, the write error when its room cannot be allocated.
    int TakeImage() override;
    // The session recorded (CommitSession), then the image completed as any
    // image's; a failure fails the job as a failed write would.
    int CompleteWriting() override;
    // The session that failed is not recorded (see above), then the image
    // and side file this recorder created removed.
    void DiscardWriting() override;

    const std::vector<Area>& GetTracks() const { return tracks_; }
    const Area& GetSpare() const { return spare_; }
    const std::vector<Replacement>& GetReplacements() const { return replacements_; }
    const KString& GetSidePath() const { return sidePath_; }

    // The side file's path for an image path.
    static KString SidePathOf(const KString& imagePath);
    // A side file holds at most one track per cluster of the medium and one
    // replacement per cluster.
    static constexpr uint32_t kMaxClusters = kSpareStart + kSpareClusters;
    // The size of the largest side file: the room secured for its
    // replacement.
    static constexpr uint64_t kMaxSideFileBytes = 24 + 16ull * kMaxTracks + 8ull * kMaxClusters;

protected:
    // The side file goes with an image this recorder created.
    void DiscardSideFiles() override;

private:
    bool LoadSideFile();
    // Puts the side file of the state in place (through the replacement
    // secured for it when there is one, and secures the next one for the
    // job that took the image); false (0Ch/00h) when it cannot.
    bool SaveSideFile();
    // A temporary side file beside the image with room for the largest side
    // file: 0, or the result code (see TakeImage).
    int SecureSideFile();
    // Records what was written since the side file was last put in place:
    // the image's data synced, the side file put in place, then every
    // replaced cluster's newest data copied to its own address. False
    // (0Ch/00h) when a step fails.
    bool CommitSession();
    bool CopyReplacedClusters();
    // The state changed: it is recorded by the next CommitSession.
    void MarkChanged() { changed_ = true; }
    // The cluster that holds cluster's newest data.
    uint32_t Resolve(uint32_t cluster) const;
    // The track holding cluster (a binary search), or -1.
    int FindTrack(uint32_t cluster) const;
    // The first track with a writable cluster left, or null.
    Area* FirstTrackWithRoom();
    bool WriteInCluster(uint32_t lba, uint32_t count, const uint8_t* data);
    bool WriteBytes(uint64_t offset, const uint8_t* data, uint32_t bytes);
    void Advance(Area& area);

    std::vector<Area> tracks_;
    Area spare_;
    std::vector<Replacement> replacements_;
    KString sidePath_;
    std::size_t roomFrom_ = 0;  // no track before it has a writable cluster left
    bool changed_ = false;      // the state differs from the side file in place
    // Clusters replaced since the side file was put in place, whose own
    // addresses still hold older data.
    std::vector<uint32_t> uncopied_;
    bool taken_ = false;                // a job took the image (TakeImage)
    uint64_t recordedLength_ = 0;       // the image's length when its side file was last put in place
    KFileReplacement sideReplacement_;  // secured for the next save, room allocated
    KFileIdentity sideIdentity_;        // the side file this recorder put in place
};

}  // namespace DrvLib
