// NewSDK::Quillon: the session object. All state of the library lives here,
// reached through the one process-wide pointer (SessionPointer.h).
//
// The session owns the event sink, the recorder registry, the current
// project, the temporary project of an image burn or disc copy, the CD-Text
// reader and the handle tables of capability snapshots and network tags
// (CD database entries); it only points to the running job,
// which deletes itself when it ends and tells the session first
// (OnJobFinished).
//
// Method shape: a locking method holds the session lock for its whole run,
// checks its preconditions in order (Result::NotAllowed (1) no project,
// Result::NotAllowedWhileBurning (27) a job runs, Result::BadParameter (2) or
// Result::BadRequest (3) a bad argument, Result::NotAllowedForBurner (20) the
// project lacks the side interface), delegates, and turns a caught KException
// into its code (any other exception gives Result::UnknownError (101)).
//
// Device selectors: -1 the burn recorders, -2 the read recorder, 0 and up a
// position in the list of selected burn recorders.
//
// Threads and locks: the session lock is recursive and comes before the
// event sink's lock and the registry's lock. The job thread takes it only in
// OnJobStarted (a barrier) and OnJobFinished. The callback, text, language
// and temporary-path exports, and the operations named "no lock" below, never
// take it. The running job is an atomic pointer, so the lock-free busy checks
// read it safely.
//
// Callbacks into the session: a session operation that calls the host (the
// AddFile, CreateDir and RemoveFile notifications, CompareFilesForArrangement
// while it orders files, GetText while it words a text) is not finished while
// the host runs. A call from such a callback on the same thread reads the
// session as it is (the getters below marked "also from a callback") and is
// refused with Result::NotAllowedWhileBurning (27) for everything else, so
// that nothing the operation still uses changes or goes away under it.
// Callbacks on other threads (the event thread, the job thread) are not inside
// a session operation: their calls take the lock like any host thread's.
// Shutdown is refused from every callback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/registry/CapabilitySnapshot.h"
#include "api/registry/DeviceManager.h"
#include "api/registry/DiscSessionRegistry.h"
#include "api/registry/HandleTable.h"
#include "api/registry/IImageDeviceFactory.h"
#include "cddb/records/MatchParam.h"
#include "cddb/records/TagRecords.h"
#include "engine/audio/NetworkTrackTags.h"
#include "engine/jobs/IThreadedJob.h"
#include "engine/jobs/JobCompletion.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FSTimes.h"
#include "foundation/KException.h"
#include "foundation/KMutex.h"
#include "foundation/KString.h"
#include "foundation/KThread.h"
#include "foundation/NonCopyableMix.h"
#include "foundation/ResultCode.h"
#include "projects/core/IProject.h"
#include "projects/vcd/VCDProjectBase.h"

class CDTextReaderImpl;
class ILogger;
class TaskList;

namespace Projects {
class ITask;
class TimedAudioFiles;
}  // namespace Projects

namespace DrvLib {
class MMDevice;
}

namespace NewSDK {

// Holds a project's tree lock (where it has one) for a scope, so that the
// project's own worker threads (the Video CD analysis) do not change its tree
// under a session operation. Taken inside the session lock.
class ProjectTreeGuard : public NonCopyableMix {
public:
    explicit ProjectTreeGuard(Projects::IProject* project)
        : lock_(project != nullptr ? project->GetTreeLock() : nullptr)
    {
        if (lock_)
            lock_->Lock();
    }
    ~ProjectTreeGuard()
    {
        if (lock_)
            lock_->Unlock();
    }

private:
    std::shared_ptr<KCriticalSection> lock_;
};

class Quillon final : public Projects::IThreadedJobCallback,
                      public Projects::INetworkTrackTags,
                      public IImageDeviceFactory,
                      public NonCopyableMix,
                      public KThreadLibInitializer {
public:
    // Makes the project of a type code (the library's project factory by
    // default; tests give their own).
    using ProjectFactory = std::unique_ptr<Projects::IProject> (*)(int type, CallBacks* events);

    // How long tear-down waits for an aborted job to end.
    static constexpr int kDefaultJobEndWaitMs = 60000;
    // How long an operation waits for the medium to become ready.
    static constexpr std::uint32_t kReadyTimeoutMs = 5000;

    explicit Quillon(ProjectFactory projectFactory = nullptr);
    // Runs the tear-down when the session is still initialised; a job that
    // still runs then is aborted and waited for.
    ~Quillon();

    // --- life ------------------------------------------------------------
    // The session's life, one phase at a time: Initialize takes it from
    // Uninitialised to Initialised; Shutdown through ShuttingDown (no job
    // starts, and the dispatcher delivers only how the running job ends)
    // back to Uninitialised, or back to Initialised when the job does not
    // end.
    enum class Phase { Uninitialised, Initialised, ShuttingDown };

    // Logs the start, starts the registry and the dispatcher, chooses the
    // transport and creates the default ISO project. 0, Result::NotAllowed (1)
    // when already initialised, or the code that stopped it.
    int Initialize(const KString& hostText, int interfaceMode, bool offerImageDevice);
    // Tears the session down: a running job is aborted and waited for (at most
    // the job-end wait; Result::NotAllowedWhileBurning (27) and nothing torn
    // down when it does not end), the project is deleted, the dispatcher
    // stopped (delivering the BurnDone and JobDone still queued, the ended
    // job's) and the callbacks cleared, the last two outside the session
    // lock. Result::NotAllowed (1) when not initialised, and
    // Result::NotAllowed (1) from any host callback (the dispatcher would wait
    // for itself, the job for its own thread, an operation on this thread for
    // its return).
    int Shutdown();
    bool IsInitialised();
    void SetJobEndWait(int ms) { jobEndWaitMs_.store(ms); }
    int GetJobEndWait() const { return jobEndWaitMs_.load(); }
    // The process exits with this session left (the library's exit handler;
    // no host callback is called any more). Aborts the running job, which
    // then removes every file it created, also what an abort keeps
    // otherwise (IThreadedJob::AbortDiscarding). The session lock is waited
    // for until the time given at the latest (a call of another thread may
    // hold it in a callback that never returns): false when it was not had,
    // and nothing was aborted.
    bool AbortJobAtExit(std::chrono::steady_clock::time_point until);
    // For a session that the exit does not free (the exiting thread is
    // inside it, in a callback or a function, or calls on other threads did
    // not end in time, or DeInitialize on another thread frees it, and may
    // run its Shutdown meanwhile): ends what runs on the session's own
    // threads, the running job aborted as AbortJobAtExit does, freeing
    // nothing such a call may still use. The aborted job is waited for (not
    // on the job's own thread, nor on a thread that holds the session lock,
    // which the job's end takes), the MPEG analysis is stopped and waited
    // for, the pending stop of a grab's disc called off; all of it until the
    // time given at the latest, the wait for the session lock included
    // (when it is not had by then, only the stop of the grab's disc is
    // called off).
    void EndThreadsAtExit(std::chrono::steady_clock::time_point until);

    CallBacks* GetCallBacks() { return &callBacks_; }
    DeviceManager* GetDeviceManager() { return &deviceManager_; }
    CDTextReaderImpl* GetCDTextReader() { return cdTextReader_.get(); }
    KCriticalSection& GetSessionLock() { return sessionMutex_; }
    // True on a thread that runs a host callback which a session operation of
    // this same thread called (see "Callbacks into the session" above).
    bool IsReenteredFromCallback() const;
    // Result::NotAllowedWhileBurning (27) with a log line on such a thread,
    // else 0: for the operations that change what the session's own operations
    // use without its lock (the callback registrations, which wait for calls
    // of the earlier callback).
    int RefuseWhenReentered();

    // Last recorder that failed a medium or speed check: copied into buffer
    // (cut to length - 1 bytes on a character boundary, terminated) and then
    // forgotten: 0. A null buffer or a length below 1: Result::NotAllowed (1),
    // the name kept.
    int GetErrorDeviceName(char* buffer, int length);
    void SetErrorDeviceName(DrvLib::MMDevice& recorder);

    // --- jobs ------------------------------------------------------------
    void OnJobStarted(Projects::IThreadedJob* job) override;
    void OnJobFinished(Projects::IThreadedJob* job) override;
    // The recorder that failed the job becomes the error device.
    void OnRecorderFailed(Projects::IThreadedJob* job, const KString& recorderName) override;
    // Starts a job over the recorder and the list (both owned by the job from
    // here on) with this session as its owner. Called by the session method
    // that starts the job, under the session lock, so that the job's
    // OnJobStarted waits until that method has returned. 0;
    // Result::NotAllowedWhileBurning (27) while another job runs;
    // Result::NotAllowed (1) while the session is being torn down;
    // Result::GeneralError (4) when the thread cannot be started (the job,
    // list and recorder are freed then).
    int StartJob(std::unique_ptr<DrvLib::MMDevice> recorder, std::unique_ptr<TaskList> list);
    bool IsBusy() const { return runningJob_.load() != nullptr; }

    // --- image recorder --------------------------------------------------
    // The image recorder for path, for the current project's medium type
    // (CD-RW without a project); owned by the caller.
    DrvLib::MMDevice* CreateImageDevice(const KString& path, bool writtenByJobs) override;

    // --- current project -------------------------------------------------
    // Replaces the current project by a new one of type
    // (Result::NotAllowedWhileBurning (27) while a job runs;
    // Result::BadParameter (2) when the type makes no project; the session
    // check's code; the new project's ResetOptions code; the import's code).
    // session: -1 a new disc, 0 the last session of the disc in the burn
    // recorders, n its session n, which an ISO, UDF, ISO+UDF or Blu-ray
    // project then continues. The old project survives every failure; each
    // refusal is logged with its cause, naming the disc or image file where
    // there is one.
    int CreateProject(int type, int session);
    // Result::NotAllowedWhileBurning (27) while a job runs; else the project
    // is deleted: 0.
    int DeleteProject();
    Projects::IProject* GetProject() { return project_.get(); }
    // The type of the current project, -1 without one; 0.
    int GetProjectType(int* type);
    // Forgets the disc the project continues, then empties its tree.
    int ClearAll();

    // --- the project's file tree (paths inside the project use '\') -----
    // Result::NotAllowed (1) no project, Result::NotAllowedWhileBurning (27) a
    // job runs, then the argument checks: Result::BadParameter (2) a source
    // file that does not exist, a bad placement (0-2), a bad name;
    // Result::InvalidSourcePath (8) a source folder that does not exist;
    // Result::InvalidDestinationPath (9) a bad project path; then the
    // project's own code. The file of an audio track is timed outside the
    // session lock (between two holds of it).
    int AddFile(const KString& source, const KString& destination, const KString& name, int placement);
    // attributes must hold one of the bits 0x37 (Result::BadParameter (2)
    // otherwise).
    int AddDir(const KString& source, const KString& destination, const KString& mask, std::uint32_t attributes,
               bool recursive, int placement);
    int CreateDir(const KString& name, const KString& parent);
    int RenameFile(const KString& path, const KString& newPath);
    int RenameDir(const KString& path, const KString& newPath);
    int RemoveFile(const KString& name, const KString& folder);
    int RemoveDir(const KString& path);
    int SetFileAttr(const KString& path, std::uint32_t attributes);
    int SetFileTimes(const KString& path, const FSTimes& times);
    int SetFileUserParam(const KString& path, std::uint32_t value);
    int GetFileEntry(const KString& path, FileInfo* entry);

    // --- audio, raw and Video CD settings -------------------------------
    // Result::NotAllowedForBurner (20) or Result::NotAllowed (1) for other
    // projects.
    int SetAudioFileProperty(const AudioFileProperty& property);
    int SetWriteCDTextInUnicode(bool unicode);
    int GetWriteCDTextInUnicode(bool* unicode);
    int SetRAWStructure(const RAWTrackEntry* entries, int count);
    int GetMpegCount();
    int EraseMpegByIndex(int index);
    int StopMpegAction();
    int SetVCDKeyHandler(int item, int key, int targetItem);
    int SetVCDTimeOutHandler(int item, int waitTime, int targetItem);

    // --- continuing a disc -----------------------------------------------
    // Whether project may be written as session (-1 none, 0 the last) of the
    // disc in the burn recorders: 0 (also without a recorder);
    // Result::IncompatibleImportedSession (165) for a virtual UDF partition on
    // a rewritable DVD or BD, or for other file systems than the project
    // writes; Result::WrongMedium (22) a medium the project does not take;
    // Result::CompressionConflict (166) and Result::EncryptionConflict (167)
    // differing compression and encryption (an import into a project that can
    // take them over is no conflict); Result::BadParameter (2) a session the
    // disc does not have; each refusal logged.
    int CheckSessionCompatibility(Projects::IProject& project, int session, bool burning);
    // Reads session (0 the last) of the disc in the burn recorders into the
    // project's tree, switches its automatic erasing off and gives it the
    // disc's identity, which Prepare and Burn then require. 0 for -1, for a
    // project that continues no disc and for a disc without sessions;
    // Result::DeviceBusy (141) no burn recorder; Result::GeneralError (4) a
    // session the disc does not have; the drive's code; the project's code
    // when it does not continue the session's tree; each refusal logged.
    int ImportSessionIntoProject(Projects::IProject* project, int session);

    // --- jobs that write and erase ---------------------------------------
    // Lays the project out for the burn recorders: Result::NotAllowed (1) no
    // project or no burn recorder; Result::NotAllowedWhileBurning (27);
    // Result::NoMedium (23) no medium ready; Result::DiscNotWritable (21) a
    // medium that cannot be written (and will not be erased first);
    // Result::NotAllowed (1) another disc than the one the project continues;
    // Result::WrongMedium (22) a medium the project does not take; else the
    // project's Prepare. The audio files the layout times are timed first,
    // outside the session lock (TimeLayoutAudioFiles), as in Burn and
    // GetImageSize; Abort meanwhile stops Prepare and Burn with
    // Result::AbortedByUser (138).
    int Prepare();
    // Starts a burn of the prepared project: Result::NotAllowed (1) no project
    // or no burn recorder; Result::NotAllowedWhileBurning (27);
    // Result::NoMedium (23); Result::DiscNotWritable (21);
    // Result::DiscNotErasable (24) a disc to erase first that cannot be
    // erased; Result::WrongMedium (22);
    // Result::IncompatibleImportedSession (165); the project's task-list code;
    // else 0 and the job runs. Result::AbortedByUser (138) when Abort stops
    // the timing of the layout's audio files (Prepare).
    int Burn();
    // Burns an image file of 2048-byte sectors with the options as a temporary
    // project (the current one stays): Result::NotAllowedWhileBurning (27);
    // the image's code; then as Prepare and Burn.
    int BurnISO(const KString& imagePath, const ProjectOptions& options);
    // Starts an erase of the disc in the burn recorders:
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) no recorder;
    // Result::NoMedium (23); Result::DiscNotErasable (24) a disc that cannot
    // be erased; else 0 and the job runs.
    int Erase(bool fast, bool eject);
    // Asks the running job to stop, or the layout that Prepare (or BurnISO) is
    // making or the timing of its audio files that Prepare or Burn does
    // first, which then answers Result::AbortedByUser (138): 0;
    // Result::NotAllowed (1) when neither runs. During a layout it does not
    // wait for the session lock the layout holds, so it also works from
    // another thread and from the layout's own callbacks.
    int Abort();
    // Whether the running job verifies the written data after its last task:
    // 0, or Result::NotAllowed (1) when no job runs.
    int SetVerify(bool verify);
    int GetVerify(bool* verify);
    // No session lock: the play time of an audio file from the player
    // library, also while a job runs: Result::BadRequest (3) for a null out;
    // else *out is 0, then the time: 0 (a damaged file's warnings logged),
    // Result::PlayerNotFound (164) without the library,
    // Result::InvalidFileFormat (15) when the file cannot be timed (logged).
    int GetPlayTime(const KString& path, std::uint32_t* seconds);
    // Audio of the CD in the read recorder and of files (QuillonAudio.cpp).
    // GrabAudioTrack: Result::NotAllowedWhileBurning (27);
    // Result::NotAllowed (1) no read recorder; Result::NoMedium (23) no ready
    // medium; the track query's code; Result::NotAllowed (1) for a track that
    // is not audio; then the grabbing job.
    int GrabAudioTrack(const AudioGrabRecord& record, int track, const KString& path);
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) no read
    // recorder; Result::NoMedium (23) no ready medium; then the play job.
    int PlayAudioTrack(int track);
    // No session lock (refused from a callback of this thread's operation):
    // Result::NotAllowedWhileBurning (27); else the file's playback on the
    // sound output starts (Result::PlayerNotFound (164) without the player
    // library, Result::InvalidFileFormat (15) when the file cannot be played,
    // logged; a damaged file's warnings logged).
    int PlayAudioFile(const KString& path);
    // No session lock: stops that playback (Result::PlayerNotFound (164)
    // without the library).
    int AudioFileStop();
    // No session lock: as GetPlayTime, in seconds with their fraction.
    int GetPrecisePlayTime(const KString& path, double* seconds);

    // --- recorders -------------------------------------------------------
    int SetASPI(int interfaceMode);
    int GetASPI(int* interfaceMode);
    int RescanDevices();
    int EnableImageDevice(bool enable);
    int SetBurnDevice(int letter);
    int AddBurnDevice(int letter);
    int RemoveBurnDevice(int letter);
    int SetReadDevice(int letter);
    int GetReadDevice(char* letter);
    int GetActiveDevicesCount(int* count);
    // Rows of 50 bytes (text cut to 49 bytes); rows may be null to count only.
    int GetDevices(char* rows, int* count, bool writersOnly);
    // The burn recorders' letters (an empty text when none is selected).
    int GetBurnDevice(KString* text);
    // No lock. The path is stored in every case; Result::InvalidPath (7) for
    // an empty path or one too long for the file system,
    // Result::InvalidFileName (10) for a path that names a folder (it ends in
    // '/' or an existing folder is there), Result::NotAllowed (1) for a path
    // without a dot.
    int SetImageFilePath(const KString& path);
    KString GetImageFilePath();  // no lock
    int GetDeviceInformation(int device, char* vendor, char* product, char* revision);
    int GetDeviceInformationEx(int device, DeviceInformationEx* record);
    int GetDeviceCapabilities(int device, std::uint32_t* words);
    int GetDeviceCapabilitiesHandle(int device, int* handle);
    int AnalyseDeviceCapability(int handle, std::uint64_t identifier, bool* answer);  // no lock
    int ReleaseDeviceCapabilities(int handle);                                        // no lock
    int LoadMedium(int device, bool eject);
    int LockMedium(int device, bool lock);
    int IsDeviceReady(int device, bool* ready);
    int SetRegionalCode(int device, int region);
    int EnableMCNDisabling(bool enable);
    int GetBurnSpeed(int device, int* speed);
    int GetReadSpeed(int device, int* speed);
    int SetBurnSpeed(int device, int speed);
    int SetReadSpeed(int device, int speed);
    int GetMaxBurnSpeed(int device, int* speed);
    int GetMaxReadSpeed(int device, int* speed);
    // count: capacity on entry, entries on return; list may be null to count.
    // More entries than the capacity: the first ones written,
    // Result::BufferTooSmall (26) and the number of entries needed.
    int GetPossibleBurnSpeeds(int device, SpeedEntry* list, int* count);
    int GetPossibleReadSpeeds(int device, SpeedEntry* list, int* count);
    int ConvertSpeedFromKBPerSec(int kilobytesPerSecond, float* factor);  // no lock
    bool IsMaxBurnSpeedRequested() const { return maxBurnSpeedRequested_; }

    // --- jobs that read discs (QuillonDiscJobs.cpp) ----------------------
    // Copies the disc in the read recorder to the burn recorders as a
    // temporary project (the current one stays):
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) no source or
    // a source that does not become ready; then as Prepare and Burn.
    int CopyDisk(const CopyDiskParams& params);
    // Closes the open session of the recorder at once:
    // Result::NotAllowedWhileBurning (27); Result::BadRequest (3) bad
    // selector; Result::NotAllowed (1) no recorder; Result::GeneralError (4)
    // when the recorder refuses (named as the last that failed).
    int CloseSession(int device);
    // The bytes the project writes, laid out for the image recorder:
    // Result::NotAllowed (1) no project, Result::NotAllowedWhileBurning (27),
    // the project's Prepare code.
    int GetImageSize(double* size);
    // Image of the disc in the read recorder (flag bit 0 create, bit 1
    // compare): Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) no
    // read recorder; Result::NoMedium (23) no medium; else the job runs.
    int CreateImage(const ImageCreateRecord& record, std::uint8_t flag);
    // Bit 0: a 2048-byte image is possible, bit 1 a raw image; no lock.
    int GetPossibleImageFormats(std::uint16_t* formats);
    // Saves a track of the disc in the recorder of the selector:
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) unless
    // exactly one burn recorder is selected, or the track does not suit the
    // kind (0 WAVE, 1 user data, 2 raw with a cue sheet, 3 MPEG), or no
    // recorder; Result::UnknownError (101) any other failure.
    int SaveTrackToFile(int device, int track, const KString& path, int kind);
    // Copies a file or folder of an open disc session into a local folder:
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) unless
    // exactly one burn recorder is selected, or no read recorder;
    // Result::InvalidPath (7) an invalid local path;
    // Result::InvalidHandle (490) an unknown session handle.
    int ImportFile(int sessionHandle, const KString& discPath, const KString& localPath);
    // Reads a file or folder of an open session back from the read recorder:
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) as
    // ImportFile; Result::InvalidHandle (490) an unknown session handle.
    int VerifyFile(int sessionHandle, const KString& path);
    // Reads count sectors from start into buffer (mode 2 on a CD: raw 2352
    // bytes, else 2048): Result::NotAllowedWhileBurning (27);
    // Result::BadRequest (3) bad selector; Result::NotAllowed (1) no recorder,
    // no buffer, a negative start, a count below 1 or a range off the medium;
    // Result::NoMedium (23) no medium; Result::GeneralError (4) the capacity
    // cannot be read; Result::BufferTooSmall (26) a buffer smaller than count
    // sectors; the drive's error (the buffer then cleared).
    int ReadSectors(int device, int start, int count, int mode, void* buffer, int bufferSize);

    // --- browsing and reading discs (QuillonDiscReading.cpp) -------------
    // Opens session (-1 the last) of the disc in the recorder of the selector,
    // or with session 0 the project's own tree: a session handle (0 when the
    // disc holds no such session or file system):
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) no recorder
    // or, for session 0, no project; the registry's code.
    int OpenDiskSession(int device, int session, int* handle, int fileSystems);
    int CloseDiskSession(int handle);
    // Result::NotAllowedWhileBurning (27); Result::InvalidHandle (490) unknown
    // session; Result::BadParameter (2) no such folder.
    int OpenDirectory(int sessionHandle, const KString& path, int* directoryHandle);
    int CloseDirectory(int directoryHandle);
    int GetNumberOfFiles(int directoryHandle, int* count);
    int ReadDirectory(int directoryHandle, int index, FileInfo* entry);
    int GetFileAllocationTable(int sessionHandle, const KString& path, std::uint8_t* record, int* length);
    int GetISOVolumeInformation(int sessionHandle, ISOVolumeInformation* record);
    int GetUDFVolumeInformation(int sessionHandle, UDFVolumeInformation* record);
    int GetBootVolumeInformation(int sessionHandle, BootVolumeInformation* record);
    // The medium, session and track queries:
    // Result::NotAllowedWhileBurning (27); Result::BadRequest (3) bad
    // selector; Result::NotAllowed (1) no recorder; Result::NoMedium (23) no
    // medium ready (the track and session queries name the recorder as the
    // last that failed); the recorder layer's code.
    int GetMediumInformation(int device, MediumInformation* record);
    int GetSessionInformation(int device, int session, SessionInformation* record);
    int GetTrackInformation(int device, int track, TrackInformation* record);
    int GetTrackFormatEx(int device, int track, int* format);
    // With positions and a capacity in *count: the index positions
    // (Result::BadParameter (2) when more than the capacity); otherwise the
    // number of indexes in *count.
    int GetTrackIndexes(int device, int track, int* positions, int* count);
    // Exactly 12 characters into isrc, no terminator.
    int GetTrackISRC(int device, int track, char* isrc);
    // Eight hexadecimal digits and a terminator into id.
    int GetMediumFreedbId(int device, char* id);
    // CD-Text: under the CD-Text reader's own lock, not the session lock.
    // Result::CDTextNotFound (176) (and -1) when the disc has no CD-Text.
    int ReadCDText(int device, int* handle);
    // Result::InvalidHandle (490) for an unknown handle.
    int CloseCDTextHandle(int handle);
    // Track 0: the disc's texts; types 0-5 arranger, composer, title, message,
    // performer, songwriter. Result::InvalidHandle (490) unknown handle;
    // Result::NotAllowed (1) a track or type out of range.
    int GetCDTextTrackTagString(int handle, int track, int type, KString* text);
    DiscSessionRegistry* GetDiscSessions() { return &discSessions_; }

    // --- disc contents and network tags ----------------------------------
    // The start address of every track of the disc and the lead-out last, from
    // its table of contents: Result::NotAllowedWhileBurning (27);
    // Result::BadRequest (3) bad selector; Result::NotAllowed (1) no recorder;
    // Result::NoMedium (23) no medium ready; the recorder's code.
    int ReadTrackStartAddresses(int device, std::vector<std::uint32_t>* addresses);
    // Network tags: CD database entries the host reads by handle. None takes
    // the session lock; the table has its own, and the getters read a copy.
    // Registers a copy of entry: 0 and its handle.
    int AddNetworkTags(const DiscEntry& entry, int* handle);
    // 0, or Result::InvalidHandle (490) for a handle that is not live.
    int CloseNetworkTagsHandle(int handle) override;
    // Types 0-10: category, disc id, artist, title, submitted via, genre,
    // extended information, then as decimal text the disc length in seconds, 0
    // (the disc has no frame offset), revision and year. The text is emptied
    // first; Result::InvalidHandle (490) unknown handle;
    // Result::NotAllowed (1) unknown type.
    int GetNetworkDiskTagString(int handle, int type, KString* text);
    // As the disc getter for track 1 and up (Result::NotAllowed (1) beyond the
    // entry's tracks); type 2 is the track's artist or, without one, the
    // disc's; types 3 and 6 are the track's, 8 its frame offset, the rest the
    // disc's.
    int GetNetworkTrackTagString(int handle, int track, int type, KString* text) override;
    // Types 7-10 only (Result::NotAllowed (1) otherwise); *value is 0 first.
    int GetNetworkDiskTagInt(int handle, int type, int* value);
    int GetNetworkTrackTagInt(int handle, int track, int type, int* value);

    // --- option records --------------------------------------------------
    int SetOptions(const ProjectOptions& options);
    int GetOptions(ProjectOptions* options);
    int SaveOptionsToFile(const KString& path);
    int SetOptionsFromFile(const KString& path);
    int SetISOInfoEx(const ISOInfoEx& record);
    int GetISOInfoEx(ISOInfoEx* record);
    int SetUDFOptions(const UDFOptionsEx& record);
    int GetUDFOptions(UDFOptionsEx* record);
    int SetBootInfoEx(const BootInfoEx& record);
    int GetBootInfoEx(BootInfoEx* record);
    int SetCompressEncrypt(const CompressEncrypt& record);
    int GetCompressEncrypt(CompressEncrypt* record);
    int SetDVDVideoOptions(const DVDVideoOptions& record);
    int GetDVDVideoOptions(DVDVideoOptions* record);

private:
    // Whether an operation may run from a callback of an operation of its own
    // thread: what only reads the session may, everything else is refused.
    enum class Reentry { Refused, Allowed };

    // The session lock for a scope, with the thread that holds it and how
    // many host callbacks that thread was inside when it took it.
    class SessionGuard : public NonCopyableMix {
    public:
        explicit SessionGuard(Quillon& session);
        // The lock taken by until at the latest: Held() tells whether it was.
        SessionGuard(Quillon& session, std::chrono::steady_clock::time_point until);
        ~SessionGuard();

        bool Held() const { return held_; }

    private:
        void Taken();

        Quillon& session_;
        bool held_ = true;
    };

    // Runs body under the session lock; a KException gives its code, any other
    // exception Result::UnknownError (101). Refused
    // (Result::NotAllowedWhileBurning (27), logged) from a callback of an
    // operation of this thread unless R allows it.
    template <Reentry R = Reentry::Refused, typename Body>
    int Locked(Body&& body);
    // As Locked, for work on the current project: Result::NotAllowed (1) when
    // there is none.
    template <Reentry R = Reentry::Refused, typename Body>
    int LockedOnProject(Body&& body);
    // As Locked, for work on the current project while no job runs:
    // Result::NotAllowed (1) when there is no project,
    // Result::NotAllowedWhileBurning (27) while a job runs.
    template <Reentry R = Reentry::Refused, typename Body>
    int LockedOnIdleProject(Body&& body);
    template <typename Body>
    static int Translated(Body&& body);

    // Result::BadRequest (3) unless device is -1, -2 or a position in the burn
    // list.
    int CheckSelector(int device);
    std::unique_ptr<DrvLib::MMDevice> OpenRecorder(int device);
    // The common checks of a recorder operation:
    // Result::NotAllowedWhileBurning (27) busy, Result::BadRequest (3) bad
    // selector, Result::NotAllowed (1) no recorder; 0 with *recorder set.
    int OpenChecked(int device, std::unique_ptr<DrvLib::MMDevice>* recorder);
    int GetSpeed(int device, int* speed, bool reading);
    int SetSpeed(int device, int speed, bool reading);
    int GetMaxSpeed(int device, int* speed, bool reading);
    int GetPossibleSpeeds(int device, SpeedEntry* list, int* count, bool reading);
    // The compatibility check on an open recorder; each refusal logged with
    // its cause and the disc.
    int CheckSessionOn(DrvLib::MMDevice& recorder, Projects::IProject& project, int session, bool burning);
    // Where the disc in recorder is, as the refusals of continuing a disc
    // name it: "the disc in D: ...", "the burn recorders" (several driven as
    // one), or for the image recorder "the image file "PATH""; MediumIn
    // names its medium too ("the DVD-R in D: ...", "the DVD-R of the image
    // file "PATH""), which asks a recorder for it.
    KString DiscIn(DrvLib::MMDevice& recorder);
    KString MediumIn(DrvLib::MMDevice& recorder);
    // Result code, logged: the disc in recorder, which holds sessions, has no
    // session number, or it cannot be read.
    int RefuseSessionNumber(int code, DrvLib::MMDevice& recorder, int number, int sessions);
    // Opens the burn recorders (several driven as one) and waits for their
    // medium: 0 with *recorder set; Result::NotAllowed (1) when none is
    // selected; Result::NoMedium (23) when the medium is not ready, the
    // recorder then named as the last that failed when nameWhenNotReady.
    int OpenReadyBurnRecorders(std::unique_ptr<DrvLib::MMDevice>* recorder, bool nameWhenNotReady);
    // The refusal of a call: code, with why in the log as an error.
    int Refuse(int code, const KString& why);
    // Result::DiscNotWritable (21), logged, the recorder named as the one
    // that failed.
    int RefuseUnwritableDisc(DrvLib::MMDevice& recorder);
    // Result::DiscNotErasable (24), logged.
    int RefuseUnerasableDisc(DrvLib::MMDevice& recorder);
    // The checks of the recorder and the medium, then the project's Prepare.
    int PrepareProject(Projects::IProject& project);
    // When the image recorder is a burn recorder: whether it can write a new
    // image of the project at the image file path (ImagePathCheck.h), and a
    // project that continues the BD-R image there (its disc imported from
    // it) still finds it there, beside a side file, holding the state the
    // project continues (Result::FileExists, 12, "the image is no longer at
    // its path" where it was renamed, moved or removed since, "the image at
    // its path no longer holds the state the project continues" where
    // another pair or another state of it is there); its code, logged and
    // with "#:" as the recorder that failed, else 0. Prepare checks the
    // state once the disc is known to be the one continued (Ignored here),
    // so that another disc at the path is refused as such (1).
    enum class ContinuedState { Checked, Ignored };
    int CheckImageTarget(Projects::IProject& project, ContinuedState state = ContinuedState::Checked);
    // Why the project cannot continue the BD-R image it continues at the
    // image file path (see CheckImageTarget); null where it can, or where
    // it continues none.
    const char* ContinuedImageLeft(Projects::IProject& project, ContinuedState state);
    // The project's Prepare for the recorder, which Abort stops
    // (Result::AbortedByUser (138)).
    int RunLayout(Projects::IProject& project, DrvLib::MMDevice& recorder);
    // Times the audio files the current project's layout times
    // (GetLayoutAudioFiles) into timed, holding the session lock only to
    // learn them: the player library may take long to measure a file. 0
    // (none without a project or while a job runs); the code of a call
    // refused from a callback of this thread's operation; when abortable,
    // Result::AbortedByUser (138) once Abort stops it between two files, as
    // it stops a layout.
    int TimeLayoutAudioFiles(Projects::TimedAudioFiles& timed, bool abortable);
    ILogger* Logger();
    // The checks in front of a burn, then the project's task list as a job.
    int StartBurnJob(Projects::IProject& project);
    // Replaces the current project, forgetting the browsing sessions of the
    // one it replaces.
    void ReplaceProject(std::unique_ptr<Projects::IProject> project);
    // The checks of the track and session queries: as OpenChecked, then
    // Result::NoMedium (23) (naming the recorder) when no medium is ready.
    int OpenReadyChecked(int device, std::unique_ptr<DrvLib::MMDevice>* recorder, bool nameWhenNotReady);
    // Starts a job of one task on the recorder: Result::GeneralError (4)
    // without a task.
    int StartTaskJob(std::unique_ptr<DrvLib::MMDevice> recorder, Projects::ITask* task, bool eject);
    // The read recorder: 0; Result::NotAllowedWhileBurning (27) while a job
    // runs; Result::NotAllowed (1) without a read recorder. Needs no session
    // lock.
    int OpenReadRecorder(std::unique_ptr<DrvLib::MMDevice>* recorder);
    // As OpenReadRecorder, then Result::NoMedium (23) when its medium is not
    // ready.
    int OpenReadyReadRecorder(std::unique_ptr<DrvLib::MMDevice>* recorder);
    // The checks of a job over an open session's tree:
    // Result::NotAllowedWhileBurning (27); Result::NotAllowed (1) unless
    // exactly one burn recorder is selected, Result::NotAllowed (1) without a
    // read recorder; the registry's check that the read recorder holds the
    // session's disc. Each refusal with a log line of its cause.
    int OpenTreeSource(int sessionHandle, std::unique_ptr<DrvLib::MMDevice>* recorder);
    // The checks of a session or track query (OpenReadyChecked naming the
    // recorder), Result::BadParameter (2) for a number beyond 16 bits, then
    // body(recorder, number).
    template <typename Body>
    int OnNumbered(int device, int number, Body&& body);
    // As OnNumbered for a track, then body(recorder, track record) or the
    // track query's code.
    template <typename Body>
    int OnTrack(int device, int track, Body&& body);
    // Sets the maximum write speed when the host asked for it, then reads the
    // current one: 0, or the recorder's error (logged).
    int PrepareWriteSpeed(DrvLib::MMDevice& recorder, std::uint32_t* speed);
    // Under the session lock: the phase, and with it what the dispatcher
    // delivers (only how the running job ends while ShuttingDown).
    void EnterPhase(Phase phase);
    // Aborts the running job and waits for its end outside the session lock;
    // false when it did not end within the job-end wait.
    bool EndRunningJob();
    // Under the session lock: aborts the running job (discarding: as at the
    // exit, IThreadedJob::AbortDiscarding) and answers the completion that
    // tells its end; without a running job, that of the last job, which may
    // still be freeing what it owned. Null when there is none.
    std::shared_ptr<Projects::JobCompletion> AbortRunningJob(bool discarding);
    // body(side) with the current project's side interface Side;
    // Result::NotAllowedForBurner (20) when the project lacks it. Called under
    // the session lock with a project.
    template <typename Side, typename Body>
    int OnSide(Body&& body);
    // Result::NotAllowedForBurner (20), logged: the current project lacks
    // the side interface of a setting.
    int RefuseSide();
    // body(project) for a Video CD or Super Video CD project;
    // Result::NotAllowed (1) for any other. Called under the session lock with
    // a project.
    template <typename Body>
    int OnVideoCD(Body&& body);
    // A side interface's record setter and getter (Result::NotAllowed (1),
    // then Result::NotAllowedForBurner (20) before it), also while a job runs.
    template <typename Side, typename Record>
    int SetSideRecord(int (Side::*set)(const Record&), const Record& record);
    template <typename Side, typename Record>
    int GetSideRecord(int (Side::*get)(Record&), Record* record);

    KCriticalSection sessionMutex_;  // recursive
    std::atomic<std::thread::id> lockOwner_{};
    int lockDepth_ = 0;                   // by the owner only
    int callbacksAtLock_ = 0;             // the owner's callback depth when it took the lock
    Phase phase_ = Phase::Uninitialised;  // under the session lock, changed by EnterPhase
    bool maxBurnSpeedRequested_ = false;
    bool maxReadSpeedRequested_ = false;
    KString hostString_;
    CallBacks callBacks_;
    std::unique_ptr<Projects::IProject> project_;
    std::unique_ptr<Projects::IProject> imageProject_;
    std::atomic<Projects::IThreadedJob*> runningJob_{nullptr};
    std::shared_ptr<Projects::JobCompletion> runningJobEnd_;
    std::shared_ptr<Projects::JobCompletion> finishedJobEnd_;  // the last job, until it has freed all it owned
    DeviceManager deviceManager_;
    DiscSessionRegistry discSessions_;
    KString lastErrorDeviceName_;
    KMutex cdTextLock_;  // the CD-Text reader's; a leaf
    std::unique_ptr<CDTextReaderImpl> cdTextReader_;
    HandleTable<CapabilitySnapshot> capabilitySnapshots_;
    HandleTable<DiscEntry> networkTags_;
    ProjectFactory projectFactory_;
    std::atomic<int> jobEndWaitMs_{kDefaultJobEndWaitMs};
    std::atomic<bool> layoutRunning_{false};  // a Prepare lays the project out
    std::atomic<bool> layoutStop_{false};     // Abort asked that layout to stop
};

// The match parameter of the audio CD in the recorder of a device selector,
// from its table of contents; null when that cannot be read or holds no
// track.
std::unique_ptr<CDTOCMatchParam> MakeCDTOCMatchParam(Quillon& session, int device);

template <typename Body>
int Quillon::Translated(Body&& body)
{
    try {
        return body();
    } catch (const KException& e) {
        return e.GetCode();
    } catch (...) {
        return Result::UnknownError;
    }
}

template <Quillon::Reentry R, typename Body>
int Quillon::Locked(Body&& body)
{
    if (R == Reentry::Refused) {
        if (const int refused = RefuseWhenReentered())
            return refused;
    }
    SessionGuard lock(*this);
    return Translated(body);
}

template <Quillon::Reentry R, typename Body>
int Quillon::LockedOnProject(Body&& body)
{
    return Locked<R>([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        ProjectTreeGuard guard(project_.get());
        return body();
    });
}

template <Quillon::Reentry R, typename Body>
int Quillon::LockedOnIdleProject(Body&& body)
{
    return LockedOnProject<R>([&]() -> int { return IsBusy() ? Result::NotAllowedWhileBurning : body(); });
}

template <typename Body>
int Quillon::OnVideoCD(Body&& body)
{
    auto* vcd = dynamic_cast<Projects::VCDProjectBase*>(project_.get());
    return vcd != nullptr ? body(*vcd) : Result::NotAllowed;
}

template <typename Side, typename Body>
int Quillon::OnSide(Body&& body)
{
    auto* side = dynamic_cast<Side*>(project_.get());
    return side != nullptr ? body(*side) : RefuseSide();
}

template <typename Side, typename Record>
int Quillon::SetSideRecord(int (Side::*set)(const Record&), const Record& record)
{
    return LockedOnProject([&] { return OnSide<Side>([&](Side& side) { return (side.*set)(record); }); });
}

template <typename Side, typename Record>
int Quillon::GetSideRecord(int (Side::*get)(Record&), Record* record)
{
    return LockedOnProject<Reentry::Allowed>(
            [&] { return OnSide<Side>([&](Side& side) { return (side.*get)(*record); }); });
}

}  // namespace NewSDK
