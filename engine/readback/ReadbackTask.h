// ReadbackTask: the base of the tasks that read the disc in the recorder and
// change nothing on it (image creation, track saving, file import and
// verification, audio grabbing and play). It keeps the recorder's name when
// the recorder fails the task (no ready medium, a refused query, a read that
// fails), so that the job names it as the error device; an abort, a host's
// argument and a local file's failure name nothing.
//
// The files the tasks write are created new (KFile::OpenNew): a task never
// writes over a file it did not create, and removes only what it created.
//
// Threads: the job thread only (the producers of the tasks never name).
#pragma once

#include <cstdint>

#include "engine/jobs/ITask.h"
#include "foundation/KString.h"

class KFile;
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

protected:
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
    // Opens file as a new file at path (KFile::OpenNew), or throws KException
    // Result::FileExists (12) when something is there, failure otherwise; what
    // names the file in the log.
    static void CreateNewFile(KFile& file, const KString& path, const char* what, int failure);
    // Writes the cue sheet into a new file at path: 0; Result::FileExists (12)
    // when something is there (left as it is); Result::NotAllowed (1) when it
    // cannot be created or written (what was created is removed).
    static int WriteNewCueSheet(const KString& path, const ParsedCueSheet& sheet);

private:
    KString failedRecorder_;
};

}  // namespace Projects
