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
// image (BDRDiscState): the image path with the extension of its last
// component replaced by ".bdi" (appended when it has none), the name's own
// bytes where they are no UTF-8 (earlier formats gave it the name's
// U+FFFD form, where such a side file is found while none is at its
// own name, and renamed to it when a session is recorded). A side file
// that records no session (a first session stopped before its first
// sector) leaves the medium blank, to be formatted again. A new image has
// its side file from its creation on, recording no session, so that a job
// stopped at any later instant leaves a blank BD-R; that side file is put
// in place only where none is (KFileReplacement::CommitWhereNoneIs:
// another image's, whose name the new one shares, is never replaced), and
// the new image is refused otherwise. An image that was there and whose
// side file cannot be taken (not a regular file, contradicting itself,
// recording another image or another state of it: BDRDiscState's
// DisagreementWith and WrittenPast) is never formatted over: the job
// that takes it and the format are refused, with a log line naming the side
// file and what is wrong.
//
// A session is recorded when the side file that describes it is in place:
// that is the one step that changes what the image holds, taken only while
// the image is the file at its path (checked right before the rename: a
// session whose image was renamed, moved or replaced meanwhile is not
// recorded, and puts no side file at its path). Until then the
// image still reads as the sessions before it: appended and replacement
// clusters go into clusters the side file in place leaves unrecorded, and
// a replaced cluster's newest data is copied to its own address only once
// the side file is in place and its folder synced, so that the rename is on
// the medium before the copies overwrite what the side file before it
// holds (CommitSession): a power loss, like a kill, leaves one recorded
// state. The state's mark (BDRDiscState::MarkSector) follows them. The side
// file is the journal of those copies: a copy that fails, or a job stopped
// before it, leaves the session recorded (a read through the replacements,
// as this recorder and the image-file drive read, shows it), and the next
// job that takes the image syncs the folder and makes every copy the side
// file records (and the mark) before it writes. A folder that may not
// be opened to be synced (one that may be written and entered but not
// listed, mode 0300) is synced with its file system (syncfs(2)).
//
// The job that takes the image (under its lock) first makes the copies and
// frees what a session that was not recorded wrote: the image is cut back
// to the end of what the recorded sessions wrote, and the clusters the
// side file leaves unrecorded before that end are punched out (where the
// file system cannot, each is read and zeroed where it holds anything), as
// far as the stopped session may have written them (what the journal it
// kept beside the image bounds, BDRJournal and BDRStoppedJobs; what the
// temporary side files of earlier formats bound), and none
// when no job was stopped; puts the mark of the state in place back where
// it is not; then it removes the files that stopped jobs left, which until
// then tell what they wrote from a later state (BDRDiscState's
// WrittenPast). Then, before it writes a sector, it secures the session's
// journal (naming the state in place, its bound empty; whole before it has
// its name) and the side file's replacement (a temporary file beside it with
// room for the largest side file), both held locked while the job runs;
// each session recorded during the job begins the journal anew on the state
// it recorded, and the last one removes it once its copies are made. A job
// that fails leaves the side file as it was, frees what it wrote, cuts a
// continued image back to its length and puts the mark back; what it cannot
// free (also what a copy that replaced the image at its path may hold) it
// leaves to the next job, with its journal and temporary side file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "devices/image/BDRDiscState.h"
#include "devices/image/BDRJournal.h"
#include "devices/image/BDRStoppedJobs.h"
#include "devices/image/BDRWriteBound.h"
#include "devices/image/ImageDeviceBase.h"
#include "foundation/HeldDescriptor.h"
#include "foundation/KFileReplacement.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

class BDRImageDevice : public ImageDeviceBase {
public:
    static constexpr uint32_t kClusterSectors = BDRDiscState::kClusterSectors;
    static constexpr uint32_t kNone = BDRDiscState::kNone;
    static constexpr uint32_t kTrackClusters = BDRDiscState::kTrackClusters;
    static constexpr uint32_t kSpareStart = BDRDiscState::kSpareStart;
    static constexpr uint32_t kSpareClusters = BDRDiscState::kSpareClusters;
    static constexpr uint32_t kMaxTracks = BDRDiscState::kMaxTracks;
    static constexpr uint32_t kMaxClusters = BDRDiscState::kMaxClusters;
    // The size of the largest side file (the room secured for its
    // replacement holds it).
    static constexpr uint64_t kMaxSideFileBytes = BDRDiscState::kMaxSideFileBytes;
    using Area = BDRDiscState::Area;
    using Replacement = BDRDiscState::Replacement;

    // What the side file beside an image is to that image (ReadSideFile).
    enum class Side {
        Own,            // the image's: the state it records is taken
        Unreadable,     // no regular file that can be read (not there, a folder, not readable)
        Contradictory,  // its records contradict each other
        OtherImage,     // it records another image than that one, or another state of it
    };
    // The result code a job that is to write the image answers for its
    // side file: 0; Result::FileNotOpened (16), Result::InvalidFileFormat
    // (15), Result::FileExists (12).
    static int ResultOf(Side side);

    // Loads the side file when the path is not empty. Never a fresh image:
    // an existing image is continued, not deleted.
    BDRImageDevice(const KString& imagePath, CallBacks* sink = nullptr);
    ~BDRImageDevice() override;

    MediumType GetMediumType() override;
    bool IsPOWFeatureCurrent() override { return true; }
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override;
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override;
    // A blank medium (unformatted, or formatted by a session that recorded
    // nothing) answers as a blank BD-R: one empty session whose track 1 is
    // the one the format makes, empty (its next writable address 0, all its
    // sectors free). A formatted one: its tracks, in one session that every
    // session continues. Each track with room tells its free sectors.
    bool ReadDiscInformation(uint8_t* info) override;
    bool ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType) override;
    // One track over the medium and the spare area; 30h/10h when formatted
    // already, 31h/00h (medium format corrupted) for an image that was there
    // whose side file cannot be taken.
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
    // The image taken as any image's; a new one given its side file that
    // records no session at once (Result::FileExists, 12, when a side file
    // is there already or put there meanwhile), a continued one cleaned (see
    // above: 0, ResultOf its side file when that cannot be taken, or the
    // write error when the folder cannot be synced or a copy cannot be
    // made), and the side file's replacement secured: Result::
    // CouldNotCreateFile (140) when it cannot be created beside the image,
    // the write error when its room cannot be allocated or its bound kept.
    int TakeImage() override;
    // The session recorded (CommitSession), then the image completed as any
    // image's; a failure before the side file is in place fails the job as a
    // failed write would, and an image no longer at its path with
    // Result::FileExists (12, the library's own sense FFh/03h). Once it is
    // in place the session is recorded and the job succeeds, with a warning
    // (and no error line) for what failed after (the copies, the image's
    // last sync, the image leaving its path), which the next job makes good.
    // A new
    // image whose medium was never formatted holds nothing: it goes, with
    // its side file.
    int CompleteWriting() override;
    // The session that failed is not recorded (see above), then the image
    // and side file this recorder created removed (what it wrote freed
    // where the image it created is no longer at its path).
    void DiscardWriting() override;
    // The cause of a failed write (also that the image is no longer at its
    // path), or of a job refused because each of the image's journal names
    // is held (RefuseForHeldJournalNames).
    KString GetWriteFailureCause() override;

    const std::vector<Area>& GetTracks() const { return state_.tracks; }
    const Area& GetSpare() const { return state_.spare; }
    const std::vector<Replacement>& GetReplacements() const { return state_.replacements; }
    const KString& GetSidePath() const { return sidePath_; }

    // Reads the state the side file of the image at imagePath records into
    // state (in the open folder, when one is given, by the last components
    // of the paths), and checks that it records that image as it is
    // (BDRDiscState::DisagreementWith, and WrittenPast with the bound of
    // the jobs stopped on it, BDRStoppedJobs; the image open at descriptor
    // image, or opened by its path when it is -1): what it is to the image
    // (Side::OtherImage also when no image is there). *fault then names the
    // side file (and for another image the image) and says what is wrong,
    // as the log line that refuses its image; *found (when given) is the
    // side file's path (where BDRNames::SidePathsOf finds it).
    static Side ReadSideFile(const KString& imagePath, int folder, int image, BDRDiscState& state, KString* fault,
                             KString* found = nullptr);

protected:
    // The side file goes with an image this recorder created.
    void DiscardSideFiles() override;
    // A continued image that is no longer the file at its path (renamed,
    // moved or replaced since the recorder was made) is refused with
    // Result::FileExists (12) as one that left its path (LeftItsPath).
    int RefuseUntakenImage(int error) override;
    // A session is recorded by its side file, put in place only while its
    // image is at its path: where the image goes after that, the session
    // tells itself (RecordsWhereImageWent, WarnLeftItsPath).
    bool MustEndAtItsPath() const override { return false; }

private:
    // ReadSideFile of the side file at path.
    static Side ReadSideFileAt(const KString& path, const KString& imagePath, int folder, int image,
                               BDRDiscState& state, KString* fault);
    // Where a session is, the one record of it: whether a job holds the
    // image, whether the journal and the room for the next side file are
    // secured (without them a job changes nothing), and whether the state
    // holds what the side file in place does not record yet (recorded by
    // the next CommitSession).
    enum class Phase {
        Free,        // no job holds the image; nothing unrecorded
        Unrecorded,  // no job holds it (the recorder used on its own); something unrecorded
        Taking,      // a job takes the image, its lock not held yet (the side file is loaded after)
        Unsecured,   // a job holds it, without journal and room: nothing is changed
        Secured,     // a job holds it with them; nothing unrecorded
        Writing,     // a job holds it with them; something unrecorded
        Recorded,    // a job holds it: its session recorded, its journal naming that; no room
        Letting,     // the job lets go of it with its journal and room; something unrecorded
    };
    // How the job ends where that is not a failed write: what
    // GetWriteFailureCause names, and whether the warning was given.
    enum class Ending {
        Open,              // nothing of that
        JournalNamesHeld,  // refused: each of the image's journal names is held by a file that stays
        LeftUnrecorded,    // the image left its path before its side file was in place: not recorded
        LeftRecorded,      // recorded, and the image left its path (warned)
    };
    bool IsHeld() const
    {
        return job_.phase == Phase::Unsecured || job_.phase == Phase::Secured || job_.phase == Phase::Writing ||
               job_.phase == Phase::Recorded;
    }
    bool HoldsUnrecorded() const
    {
        return job_.phase == Phase::Unrecorded || job_.phase == Phase::Writing || job_.phase == Phase::Letting;
    }
    // The state is to change: false (0Ch/00h) where the job holds the image
    // without journal and room.
    bool MayChange(const char* operation);
    // The state changed: it is recorded by the next CommitSession.
    void MarkChanged();

    // ReadSideFile of the side file into the state (unformatted when it
    // cannot be taken; blank when it records no session): its answer, kept
    // with its fault.
    Side LoadSideFile();
    // The side file cannot be taken beside an image that was there: the
    // image is not formatted over.
    bool RefusesImage() const { return side_ == Side::OtherImage || (side_ != Side::Own && !WritesNewImage()); }
    // Puts the side file of the state in place, with the tag of the image
    // (through the replacement secured for it when there is one), the
    // journal first naming the state it commits; false (0Ch/00h) when it
    // cannot. The state is then the one recorded.
    bool SaveSideFile();
    // The state the side file in place records is the state written.
    void NoteRecorded();
    // The last component of path: its name in the image's folder.
    static std::string NameInFolder(const KString& path);
    // The check a side file is put in place under: ImageIsAtItsPath, the
    // job ending as LeftUnrecorded where it is not.
    KFileReplacement::Check StillAtItsPath();
    // Whether the side file in place is under the name an earlier format
    // gave it.
    bool SideFileUnderEarlierName() const { return sideFound_ != sidePath_; }
    // The side file is not put in place: the image is no longer at its
    // path; false (FFh/03h, Result::FileExists), with an error line.
    bool LeftItsPath(const char* operation);
    // Whether the side file just put at path through the side file's
    // replacement records the session. Where the image left its path
    // meanwhile, one beside no image (the pair left before it was put there:
    // it replaced no earlier side file, replacedEarlier false) is taken back
    // under its temporary name, where the journal tells that the session did
    // not put it in place, and the session is not recorded (LeftItsPath);
    // one that replaced the earlier side file, or went with the image,
    // records it, with a warning (WarnLeftItsPath).
    bool RecordsWhereImageWent(const KString& path, bool replacedEarlier, const char* operation);
    // The session is recorded while its image is no longer at its path: a
    // warning, once a job, saying where its side file is.
    void WarnLeftItsPath();
    // The side file in place, found under its earlier name, renamed to its
    // own where no file is there (where that is not done, the session's
    // side file goes under the earlier name).
    void RenameEarlierSideFile();
    // Syncs the image's folder after a side file was put in place (a
    // warning when that fails): whether it was synced.
    bool SyncSideFileFolder();
    // The journal, naming the state in place as the one the session begins
    // on with an empty bound, and the temporary side file with room for the
    // largest side file, secured before the session writes: 0, or the
    // result code (see TakeImage).
    int Secure();
    // The side file's replacement begun, under the temporary side file's
    // name beside the journal's: whether it is.
    bool BeginReplacement();
    // The path of the session's journal.
    KString JournalPath() const;
    // The temporary side file begun (without room): 0, or
    // Result::CouldNotCreateFile naming it.
    int BeginSideFile();
    // The journal created beside the image with room for its record and
    // bound: 0, or the errno.
    int CreateJournal();
    // Writes the journal's record, the bound of the session's writes, or
    // both into it and syncs it: 0, or the errno.
    int KeepJournal(bool record, bool bound);
    // Removes the journal, while its name is its own.
    void RemoveJournal();
    // Widens the bound of the session's writes, kept in its journal, to
    // take cluster before the session writes it; false (0Ch/00h) when it
    // cannot be kept.
    bool BoundWrite(uint32_t cluster);
    // Records what was written since the side file was last put in place:
    // the image's data synced, the side file put in place (false, 0Ch/00h,
    // when either fails) and its folder synced, then every cluster replaced
    // since copied to its own address and the mark written (left to the
    // next job, with the journal, when the folder could not be synced or a
    // copy fails), then the journal removed, or secured again for the
    // next session while the job holds the image.
    bool CommitSession();
    // Makes the own address of each of the clusters hold its newest data
    // where it does not yet: 0, or the errno of the read or write that
    // failed.
    int CopyToOwnAddresses(const std::vector<uint32_t>& clusters);
    // What jobs that stopped before their end left of the image taken:
    // their journals and temporary side files removed, the copies the side
    // file records made,
    // what a session that was not recorded wrote freed. 0, or the write
    // error.
    int CleanUpStoppedJobs();
    // Puts the side file of the blank medium beside the image this job
    // created, only where none is: 0, or the result code.
    int RecordBlankMedium();
    // Each of the image's journal names is held by a file that stays beside
    // it (stopped.journalName empty): the job is refused, writing nothing,
    // with Result::CouldNotCreateFile, naming the files and what they stay
    // for.
    int RefuseForHeldJournalNames(const BDRStoppedJobs& stopped);
    // Removes the files that stopped jobs left, each while it is the file
    // found, with a notice.
    void RemoveStoppedJobsFiles(const BDRStoppedJobs& stopped);
    // Frees the clusters the side file in place leaves unrecorded where a
    // session wrote them: up to where reached (the state that session
    // reached) has them written; when that is not known (stopped jobs'),
    // the image cut back to the end of what the recorded sessions wrote,
    // and the unrecorded clusters before it freed within bound (theirs). 0,
    // or the errno of what could not be freed (with a warning).
    int FreeUnrecorded(const BDRDiscState* reached, const BDRWriteBound* bound = nullptr);
    // Frees clusters [first, end) of the image: a hole punched; where the
    // file system cannot punch one, zeros written over [first, written), or
    // when scan over each cluster there that holds anything.
    int FreeClusters(uint32_t first, uint32_t end, uint32_t written, bool scan);
    // Writes the mark of the state (BDRDiscState::MarkSector) into its mark
    // cluster, when it has one; where that fails, frees the cluster and
    // warns.
    void WriteMark(const BDRDiscState& state);
    // The first track with a writable cluster left, or null.
    Area* FirstTrackWithRoom();
    // The tracks as the medium shows them: the one track the format makes
    // while it is blank (empty when the image is refused).
    const std::vector<Area>& ShownTracks() const;
    bool WriteInCluster(uint32_t lba, uint32_t count, const uint8_t* data);
    void Advance(Area& area);

    BDRDiscState state_;     // the medium as the job wrote it
    BDRDiscState recorded_;  // the medium as the side file in place records it
    KString sidePath_;
    KString sideFound_;         // where the side file in place is: sidePath_, or its earlier name
    std::size_t roomFrom_ = 0;  // no track before it has a writable cluster left
    // The job's one state: its phase, and how it ends where that is told
    // apart from a failed write.
    struct JobState {
        Phase phase = Phase::Free;
        Ending ending = Ending::Open;
    };
    JobState job_;
    uint64_t recordedLength_ = 0;       // the image's length when its side file was last put in place
    KFileReplacement sideReplacement_;  // the next side file, its room allocated while a job holds the image
    std::string journalName_;           // the name of the session's journal (BDRStoppedJobs::journalName)
    HeldDescriptor journal_;            // the session's journal, while there is one
    KFileIdentity journalIdentity_;     // and the file it is
    BDRJournal journalRecord_;          // what it records
    BDRWriteBound bound_;               // of the writes since the side file was put in place
    KFileIdentity sideIdentity_;        // the side file this recorder put in place
    Side side_ = Side::Own;             // LoadSideFile's last answer
    KString sideFault_;                 // and what was wrong
};

}  // namespace DrvLib
