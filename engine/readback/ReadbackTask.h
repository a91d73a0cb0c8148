// ReadbackTask: the base of the tasks that read the disc in the recorder and
// change nothing on it (image creation, track saving, file import and
// verification, audio grabbing and play). It keeps the recorder's name when
// the recorder fails the task (no ready medium, a refused query, a read that
// fails), so that the job names it as the error device; an abort, a host's
// argument and a local file's failure name nothing.
//
// The files the tasks write are created new (KFile::OpenNew): a task never
// writes over a file it did not create, and removes only what it created.
// Every descriptor a task opens on them (or on its output folders) is held
// from forked children (JobDescriptors) from its open to its close.
// Each file ends checked (KFile::Complete: written out, synced, still named
// by a path, closed), and a file written whole is where the host asked for
// it only while its path still names it, as it ends and as the task ends
// (KFilePlace::Check, as a burn's image: one renamed, moved away, replaced
// or removed, or whose folder was moved, fails the task, ENOENT, and stays
// where it went); a task that
// fails removes the files it created (RemoveCreatedFiles), as a failed burn
// removes its image, each only while its path still names it. The error of
// a file that failed is the task's failure cause (GetFailureCause).
//
// Threads: the job thread only (the producers of the tasks never name).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/jobs/ITask.h"
#include "foundation/KFile.h"
#include "foundation/KFilePlace.h"
#include "foundation/KString.h"

struct ParsedCueSheet;

namespace DrvLib {
class MMDevice;
struct TrackInfo;
}  // namespace DrvLib

namespace Projects {

class ReadbackTask : public ITask {
public:
    bool HasChangedMedium() override { return false; }
    KString GetFailedRecorderName() override { return failedRecorder_; }
    KString GetFailureCause() override { return failureCause_; }
    void AbortDiscarding() override
    {
        discardOnAbort_.store(true);
        Abort();
    }

protected:
    // Whether an abort removes what the task wrote (AbortDiscarding), also
    // where an abort keeps it otherwise.
    bool DiscardsOnAbort() const { return discardOnAbort_.load(); }
    // Whether a task that ended with result leaves nothing of what it wrote:
    // it failed, or was aborted discarding (an abort keeps what it wrote
    // otherwise).
    bool LeavesNothing(int result) const;
    // Keeps the name of device as the recorder that failed the task; answers
    // code.
    int FailAtRecorder(DrvLib::MMDevice& device, int code);
    // The same, thrown as KException code.
    [[noreturn]] void ThrowAtRecorder(DrvLib::MMDevice& device, int code);
    // 0 when device holds a ready medium; else Result::NoMedium (23), no
    // medium (at the recorder when there is one).
    int CheckReady(DrvLib::MMDevice* device);
    // DrvLib::GetTrackInfo with every flag: 0; Result::BadParameter (2) for a
    // track the disc does not have; the code of a refused query, at the
    // recorder.
    int QueryTrack(DrvLib::MMDevice& device, std::uint16_t track, DrvLib::TrackInfo* info);
    // Opens file as a new file at path (KFile::OpenNew, readable as it
    // says), held from forked children until it is closed, and notes it as
    // created, or throws KException Result::FileExists (12) when something
    // is there, failure otherwise; what names the file in the log.
    void CreateNewFile(KFile& file, const KString& path, const char* what, int failure, bool readable = false);
    // Notes the file at path as created by the task (identity: the file it
    // created there), named by what.
    void NoteCreated(const KString& path, const KFileIdentity& identity, const char* what);
    // Ends a file written (KFile::Complete, then EndedAtItsPath).
    bool CompleteFile(KFile& file, const KString& path, const char* what);
    // Whether the file the task created at path, completed with error (the
    // errno of KFile::Complete), ended written whole where the host asked
    // for it: true; or false with a log line naming it by what, how it left
    // its path (KFilePlace::Check) or the cause (LogUnwritten).
    bool EndedAtItsPath(int error, const KString& path, const char* what);
    // The log line of a file that could not be written or completed: the
    // errno's text (a file whose folder was removed has no name left),
    // which becomes the task's failure cause unless one is kept already.
    void LogUnwritten(const char* what, const KString& path, int error);
    // Keeps the system's text of error as the failure cause, unless one is
    // kept already.
    void NoteFailureCause(int error);
    // Writes the cue sheet into a new file at path: 0; Result::FileExists (12)
    // when something is there (left as it is); Result::GeneralError (4) with
    // the cause kept, as for the file it describes, when it cannot be
    // created or written.
    int WriteNewCueSheet(const KString& path, const ParsedCueSheet& sheet);
    // Removes every file the task created (KFile::RemoveCreated), for a
    // task that failed.
    void RemoveCreatedFiles();
    // The result of the task as it ends: result, but a success only while
    // every file the task created is still at its path (KFilePlace::Check;
    // Result::GeneralError with the cause ENOENT otherwise).
    int CheckFilesAtEnd(int result);

private:
    struct CreatedFile {
        KFilePlace place;
        const char* what;
    };

    KString failedRecorder_;
    KString failureCause_;
    std::vector<CreatedFile> created_;
    std::atomic<bool> discardOnAbort_{false};
};

}  // namespace Projects
