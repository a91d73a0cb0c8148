// ImageDeviceBase: a recorder that writes into an image file instead of a
// disc. It answers the recorder interface from its own state, so every write
// task drives it like a drive; the concrete classes say which medium they
// stand for and how sectors are stored in the file.
//
// LockMedium and SendOPC are refused (20h/00h) like every command an image
// file has no use for: it cannot be taken out and needs no power
// calibration. The failures of such commands are logged below the visible
// level; the burn expects them of an image recorder.
//
// The image file: a new image (a fresh one, or one the recorder continues
// that is not there yet) is created only where nothing is, a continued one
// is the file that was at the path when the recorder was made. The recorder
// a job writes to (SetWrittenByJobs) takes its image when the job begins
// (PrepareExclusiveUse): creates it, or opens the continued one, and locks
// it against other jobs; until the job ends every read and write goes
// through that one file, and nothing at the path is removed by name: a
// failed job removes the image it created only while its path still names
// it. The image's folder is held open from then on (a descriptor,
// close-on-exec): the image is made in it, and every file a job writes
// beside the image (its cue sheet, its side file) goes into that folder,
// also when it was moved during the job. Every descriptor of the image, of
// its folder and of the files beside it is held from forked children from
// its open to its close (JobDescriptors). A job has written its image only
// where the host asked for it when the image path still names it as the
// job ends (KFilePlace): an image renamed, moved away, replaced or removed,
// or whose folder was moved, meanwhile fails the job and stays where it
// went (with the files beside it, where its folder moved), unless the
// recorder records where its image went itself (MustEndAtItsPath).
//
// Conditions are reported like a drive does: the operation answers false and
// leaves an (ASC, ASCQ) pair in bytes 12 and 13 of the sense record. Pairs
// used here: 20h/00h unsupported operation, 24h/00h invalid field (a missing
// or too small buffer), 3Ah/00h image cannot be opened, 21h/00h seek failed
// on reading, 11h/00h short read, 0Ch/00h (key 3, medium error) the image
// file could not be written (its cause, the system's error, kept for the log
// and the job's end), 53h/00h empty image path, 6Fh/05h region change
// refused.
#pragma once

#include "devices/recorder/MMDevice.h"
#include "foundation/HeldDescriptor.h"
#include "foundation/KFile.h"
#include "foundation/KFilePlace.h"
#include "foundation/KString.h"

#include <cstdint>
#include <set>

class CallBacks;

namespace DrvLib {

// The name every image recorder answers with (GetName and its drive path).
inline constexpr char kImageRecorderName[] = "#:";

class ImageDeviceBase : public MMDevice {
public:
    static constexpr uint32_t kSectorSize = 2048;
    static constexpr uint32_t kSenseRecordSize = 33;

    // freshImage: a new, blank image, which reads as zeros until the first
    // write; otherwise the image at the path is continued (a new one where
    // none is). The sink, when given, receives a hidden log line for every
    // failed operation, and an error line for an image file that cannot be
    // written.
    ImageDeviceBase(const KString& imagePath, bool freshImage, CallBacks* sink = nullptr);
    ~ImageDeviceBase() override;

    // This recorder is the one its jobs write to: PrepareExclusiveUse takes
    // the image.
    void SetWrittenByJobs(bool written) { writtenByJobs_ = written; }

    // Identity and status.
    const uint8_t* GetSenseData() override;
    TransportStatus GetStatus() override;
    const DeviceInfo& GetDeviceInfo() override;
    Driver* GetDriver() override;
    void NoOperation() override;
    KString GetDeviceID() override;
    void SetCloseAfterEachCommand(bool close) override;

    // Unit and medium handling.
    bool TestUnitReady(uint32_t timeoutMs) override;
    bool LoadMedium(bool eject) override;
    bool StartStopUnit(bool start) override;
    bool Blank(uint8_t blankingType) override;

    // Mode pages.
    bool GetWriteParams(uint8_t* page) override;
    bool SetWriteParams(const uint8_t* page) override;
    bool GetErrorRecoveryParams(uint8_t* page) override;
    bool SetErrorRecoveryParams(const uint8_t* page) override;

    // Tracks, sessions and disc structure.
    bool CloseTrackSession(bool closeSession) override;
    bool CloseTrackDVD(uint8_t closeFunction, uint16_t number) override;
    bool RequestSense(uint8_t* sense) override;
    bool ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control) override;
    bool GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType) override;
    bool ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes) override;
    bool FlushCache(uint32_t timeoutMs, bool immediate) override;
    bool ReadCapacity(uint32_t* lastLba, uint32_t* blockLength) override;
    bool ReserveTrack(uint32_t sizeOrAddress, bool byAddress) override;

    // Reading.
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer) override;
    bool ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer) override;
    bool SendOPC() override;
    bool ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer) override;
    bool SendDVDStructure(uint8_t format, CommandBuffer* buffer) override;
    bool Inquiry(uint8_t* data) override;
    bool LockMedium(bool lock) override;

    // Writing.
    bool Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
    bool SendCueSheet(const CueSheet& sheet) override;
    void Rewind() override;
    bool FormatUnit(const uint8_t* parameterList) override;

    // Capabilities.
    bool GetCDDVDCapabilities(uint8_t* record) override;
    bool IsPOWFeatureCurrent() override;
    bool WaitForReady(int32_t timeoutMs, int32_t intervalMs) override;
    KString GetName() override;
    bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) override;
    bool GetWriteModes(DeviceFeatureSet* modes) override;
    bool GetMaxWriteSpeed(uint32_t* kbPerSecond) override;
    bool GetMaxReadSpeed(uint32_t* kbPerSecond) override;
    bool GetCurrentReadSpeed(uint32_t* kbPerSecond) override;
    bool GetCurrentWriteSpeed(uint32_t* kbPerSecond) override;
    bool GetReadSpeeds(SpeedSet& speeds) override;
    bool GetWriteSpeeds(SpeedSet& speeds) override;
    bool SetWriteSpeed(const Speed& speed) override;
    bool SetReadSpeed(const Speed& speed) override;
    bool GetDeviceInfoEx(DeviceInfoEx* info) override;
    bool SetRegionalCode(int region) override;

    // System integration.
    bool EnableMediaChangeNotification(bool enable) override;
    // The recorder a job writes to takes its image (TakeImage); any other
    // has nothing to take.
    int PrepareExclusiveUse() override;
    int EndExclusiveUse(bool ejectAfterJob) override;
    bool GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer) override;

    // The end of the job: the image file written out, synced, closed and
    // still the file at its path, with 0Ch/00h and its result code when
    // that, or any write before it, failed (an image no longer at its path
    // ENOENT, the log saying how it left, KFilePlace::Check). An image the
    // recorder created and wrote nothing into is removed.
    int CompleteWriting() override { return EndWriting(Told::AsError); }
    // The end of a failed job: the image file removed when this recorder
    // created it and its path still names it, with the side files it wrote;
    // all stay where the image's folder went when that folder left its
    // path.
    void DiscardWriting() override;
    // The system's text of the error that failed the first write, flush,
    // sync or close of the image file ("No space left on device"); empty
    // while none failed.
    KString GetWriteFailureCause() override;
    // The image (or side file) TakeImage could not create.
    KString GetUncreatedFile() override { return uncreatedFile_; }

    // The image file itself. Mode 1 opens it for reading, mode 2 for reading
    // and writing (a new image created, only where nothing is). Opening
    // closes first, except that the image open for writing stays open (and
    // serves reads too) until it is closed.
    virtual bool OpenImage(int mode);
    virtual void CloseImage();
    // Opens the image for writing and locks it for this job: 0, or
    // Result::FileExists (12) when another file is at the path (a new image
    // is not created over it; a continued image was replaced meanwhile),
    // Result::InvalidDestinationPath (9) when its folder is not there,
    // Result::CouldNotCreateFile (140) when it cannot be created or opened
    // otherwise, Result::DeviceLocked (183) when another job writes it. The
    // system's error is kept as the write failure cause. Where the file
    // system has no locks (flock(2) answers ENOLCK), a new image goes on
    // unlocked, with a warning (its exclusive creation keeps other jobs
    // out); a continued one is refused with Result::NotSupported (143). A
    // job whose image cannot be taken does not begin: what was made for it
    // is removed here.
    virtual int TakeImage();
    // Stores count sectors whose bytes are the first count x 2048 bytes of data.
    virtual bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) = 0;

    const KString& GetImagePath() const { return imagePath_; }
    int GetOpenMode() const { return openMode_; }
    // The image file created, or continued (unknown before either).
    const KFileIdentity& ImageIdentity() const { return imageIdentity_; }

protected:
    // Sense keys and additional sense codes (SPC-4 Annex D) the image
    // recorders answer with.
    static constexpr uint8_t kKeyMediumError = 0x03;
    static constexpr uint8_t kKeyIllegalRequest = 0x05;
    static constexpr uint8_t kAscWriteError = 0x0C;
    static constexpr uint8_t kAscUnrecoveredRead = 0x11;
    static constexpr uint8_t kAscInvalidOpcode = 0x20;
    static constexpr uint8_t kAscLbaOutOfRange = 0x21;
    static constexpr uint8_t kAscInvalidField = 0x24;
    static constexpr uint8_t kAscInvalidParameter = 0x26;
    static constexpr uint8_t kAscMediumNotPresent = 0x3A;

    // Stores the pair (and the key, 0 for the library's own conditions),
    // logs the failed operation and answers false.
    bool Fail(const char* operation, uint8_t asc, uint8_t ascq, uint8_t key = 0);
    // A file of the image that could not be written (what, at path: the
    // image file, its side file): 0Ch/00h with key, a failed job, and an
    // error line naming the file and the cause kept, once for each file and
    // cause (the write tasks try a failed write again); answers false.
    bool FailWriting(const char* operation, const char* what, const KString& path, uint8_t key = 0x03);
    // Writes the line at LogLevel::Error through the sink's logger: why the
    // recorder refuses what a job sends it.
    void LogError(const KString& text);
    // Writes the line at the level (LogLevel) through the sink's logger.
    void LogLine(int level, const KString& text);
    // Answers a record the recorder made (disc or track information) into
    // the caller's; 24h/00h without a record to fill or one made.
    bool AnswerRecord(const char* operation, bool made, const uint8_t* record, size_t size, uint8_t* out);
    void ClearSense();
    // Writes count sectors at lba x 2048 and advances the write position.
    bool WriteAt(uint32_t lba, uint32_t count, const CommandBuffer& data);
    // Writes bytes at offset of the image file straight from data (no copy
    // through the stream's buffer); false when not all could be written,
    // which CompleteWriting then answers for.
    bool PutBytes(uint64_t offset, const uint8_t* data, uint64_t bytes);
    // Pushes buffered image bytes to the file; false (0Ch/00h) when they
    // could not be written.
    bool FlushImage(const char* operation);
    // FlushImage, then the file's data synced to the medium beneath; false
    // (0Ch/00h) when that fails.
    bool SyncImage(const char* operation);
    // The image's folder synced to the medium beneath, with what was
    // created, renamed or removed in it (its whole file system where the
    // folder may not be read, which an open to sync it needs): 0, or the
    // errno (0 where its file system does not sync folders).
    int SyncFolder();
    // Keeps the error number of a failed write of the image file as its
    // cause, unless an earlier one is kept (0 counts as EIO).
    void NoteWriteError(int error);
    // The job cannot begin: path, a file of its image, cannot be created
    // (Result::CouldNotCreateFile names it).
    void NoteUncreatedFile(const KString& path) { uncreatedFile_ = path; }

    KFile& ImageFile() { return file_; }
    // Whether the image's path (in its folder) names the image the job
    // holds open, the file it continues or created while it is not open.
    bool ImageIsAtItsPath();
    // Whether a job fails whose image is not at its path as it ends (it was
    // renamed, moved, replaced or removed, or its folder moved, meanwhile):
    // the host would not find what it wrote where it asked for it.
    virtual bool MustEndAtItsPath() const { return true; }
    // CompleteWriting, what fails in it logged as an error, or left for the
    // recorder to tell (a recorder whose job is done whatever fails after
    // it: the code and the cause are kept, without the error line).
    enum class Told { AsError, ByTheRecorder };
    int EndWriting(Told told);
    // The image's folder, open since the image was first opened for
    // writing (O_PATH); -1 before. The files written beside the image go
    // there, by the last components of their paths.
    int ImageFolder() const { return folder_.Get(); }
    // The image's folder opened for reading (O_PATH neither lists nor
    // syncs), held from forked children until it is closed: not open when
    // that failed, errno set.
    HeldDescriptor OpenImageFolderForReading() const;
    // Removes the side files of a discarded image (none here).
    virtual void DiscardSideFiles() {}
    // The image could not be opened for writing (error, its errno): the
    // job does not begin. Logs why and answers TakeImage's code.
    virtual int RefuseUntakenImage(int error);
    // Removes a file of the failed job that this recorder created (identity:
    // that file), named by what in the log line (KFile::RemoveCreated).
    void RemoveCreatedFile(const KString& path, const KFileIdentity& identity, const char* what);
    // This recorder created the file at the image path.
    bool CreatedImage() const { return createdImage_; }
    // The image holds something even without a byte written into it (a
    // side file describes it): it is kept.
    void NoteImageDescribed() { imageWritten_ = true; }
    // The recorder writes a new image (nothing was at the path).
    bool WritesNewImage() const { return newImage_; }
    uint32_t WritePosition() const { return writePosition_; }

private:
    static constexpr uint32_t kPositionUnknown = 0xFFFFFFFF;
    // Written bytes after which the write-back to the medium is started.
    static constexpr uint64_t kWriteBackBytes = 8u << 20;

    int openMode_ = 0;
    KFile file_;
    HeldDescriptor folder_;  // the image's folder (O_PATH), open from the first open for writing
    WriteParametersPage writeParams_;
    uint8_t sense_[kSenseRecordSize] = {};
    KString imagePath_;
    // Opens the image for writing (OpenImage's rule) in its folder, which is
    // opened first; false with the system's error in openError_.
    bool OpenForWriting();
    void CloseFolder();
    // The hidden log line of a failed operation, with the sense it left.
    void LogFailure(const char* operation);
    // A write of the job failed (0Ch/00h with key, the hidden line of the
    // operation); FailWriting adds the error line of the file.
    void MarkWriteFailed(const char* operation, uint8_t key);

    bool freshImage_;
    bool newImage_ = true;  // nothing was at the path: the image is created
    bool writtenByJobs_ = false;
    bool firstWritePending_ = true;
    bool createdImage_ = false;    // this recorder created the file at the path
    KFileIdentity imageIdentity_;  // the image file created, or continued
    bool imageWritten_ = false;    // bytes were written into it
    int openError_ = 0;            // the errno of the last failed open for writing
    bool writeFailed_ = false;     // a write or flush of the file failed
    int writeError_ = 0;           // the errno of the first that failed
    KString uncreatedFile_;        // the file TakeImage could not create
    // Where the image written whole stood to its path as the job ended.
    KFilePlace::Where ended_ = KFilePlace::Where::AtItsPath;
    // The error lines of the failed writes logged.
    std::set<KString> toldFailures_;
    // The sector after the last one written; unknown after a failed write.
    uint32_t writePosition_ = 0;
    uint64_t unsyncedBytes_ = 0;  // written since the write-back was last started
    uint32_t writeSpeed_ = 176;
    uint32_t readSpeed_ = 176;
    DeviceInfo identity_;
    CallBacks* sink_;
};

}  // namespace DrvLib
