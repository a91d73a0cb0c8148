// SaveTrackTask: saves one track of the disc in the recorder into a local
// file, by kind:
//   0 an audio track as a WAVE file whose PCM data are the raw sectors;
//   1 a Mode 1 data track as the 2048-byte user data of its sectors;
//   2 any track of a CD as raw 2352-byte sectors, with a cue sheet beside
//     the file (the target path with its extension replaced by ".cue");
//   3 the MPEG stream of a Mode 2 track: the 2324 bytes from offset 24 of
//     each sector whose Form 2 user data start with a pack start code
//     (00 00 01 BA); other sectors are left out.
// A producer thread reads the track into a 20 MB ring while the job thread
// writes the file.
//
// A sector that cannot be read ends the saving with the drive's error, and
// the file begun is removed: never a short file or a zero-filled gap.
//
// The file and its cue sheet are created new: a file of either name that is
// there already is never written over (12). Each is checked at its end
// (written out, synced, still at its path: a file renamed, moved away,
// replaced or removed, or whose folder was moved or removed, meanwhile
// fails the job and stays where it went), and a saving that fails removes
// both while their paths name them; an aborted one keeps what it wrote.
//
// Result codes: Result::NoMedium (23) no medium; the track query's code
// (Result::BadParameter (2) for a track the disc does not have);
// Result::FileExists (12) a file of the target's or the cue sheet's name is
// there; Result::FileNotOpened (16) the target cannot be created;
// Result::GeneralError (4) it cannot be written (a full disk, a file whose
// folder was removed); Result::NotAllowed (1) the
// cue sheet cannot be written; Result::AbortedByUser (138) aborted (what was
// written stays); the sense-derived code of a failed read;
// Result::UnknownError (101) any other failure. The recorder is named as the
// error device for Result::NoMedium (23), a refused track query and a failed
// read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/media/MediaRecords.h"
#include "engine/readback/ReadbackTask.h"
#include "foundation/KString.h"

class CallBacks;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

// Kinds of track saving.
enum SaveTrackKind : int {
    kSaveWave = 0,
    kSaveUserData = 1,
    kSaveRaw = 2,
    kSaveMpeg = 3,
};

struct SaveTrackRecord {
    std::uint16_t track = 0;
    int kind = kSaveWave;
    KString path;
};

class SaveTrackTask : public ReadbackTask {
public:
    SaveTrackTask(const SaveTrackRecord& record, CallBacks* sink);

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

private:
    int SaveTrack(DrvLib::MMDevice* device);
    int Save(DrvLib::MMDevice& device, const DrvLib::TrackInfo& track);
    // The cue sheet of a raw track file: 0, or throws KException
    // Result::NotAllowed (1).
    int WriteCueSheet(const DrvLib::TrackInfo& track);

    CallBacks* sink_;
    SaveTrackRecord record_;
    std::atomic<bool> aborted_{false};
    std::uint32_t sectorSize_;
};

// Whether the track of the disc in recorder suits the kind of saving: 0 when
// it does; Result::NotAllowed (1) without a recorder, without a ready medium,
// for a kind the track does not suit or an unknown kind;
// Result::BadParameter (2) for a track past the disc's last; the track query's
// code. The recorder is deleted on every path.
int CheckTrackForSave(int kind, std::uint16_t track, std::unique_ptr<DrvLib::MMDevice> recorder);

// The files a saving of the record creates: the target and, for raw
// sectors, the cue sheet beside it.
std::vector<KString> SaveTrackOutputs(const SaveTrackRecord& record);

}  // namespace Projects

// A new task owned by the caller, in *task.
void CreateSaveTrackTask(Projects::ITask** task, const Projects::SaveTrackRecord& record, CallBacks* sink);
