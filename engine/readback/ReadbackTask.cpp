/*
 * Keeps a record of the files a readback task creates and of the first cause of a failure, and
 * turns device and file errors into result codes. CreateNewFile opens a file and enters it in
 * created_; CompleteFile ends it and looks that entry up by path. At the end of a task
 * CheckFilesAtEnd goes over the same list again, and RemoveCreatedFiles empties it. A file has to
 * be noted before it is completed, since one without an entry gets no check of its place.
 */
#include "engine/readback/ReadbackTask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/cd/CueSheetFile.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "engine/readback/RingProducer.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "foundation/SystemHelpers.h"

namespace Projects {

int ReadbackTask::FailAtRecorder(DrvLib::MMDevice& device, int code)
{
    failedRecorder_ = device.GetName();
    return code;
}

void ReadbackTask::ThrowAtRecorder(DrvLib::MMDevice& device, int code)
{
    throw KException(FailAtRecorder(device, code));
}

int ReadbackTask::CheckReady(DrvLib::MMDevice* device)
{
    if (device == nullptr)
        return Result::NoMedium;
    return device->TestUnitReady(kReadbackReadyTimeoutMs) ? 0 : FailAtRecorder(*device, Result::NoMedium);
}

int ReadbackTask::QueryTrack(DrvLib::MMDevice& device, std::uint16_t track, DrvLib::TrackInfo* info)
{
    const int code = DrvLib::GetTrackInfo(device, static_cast<std::int16_t>(track), info, DrvLib::TrackInfoFlags::kAll);
    return code == 0 || code == Result::BadParameter ? code : FailAtRecorder(device, code);
}

bool ReadbackTask::LeavesNothing(int result) const
{
    // A result of 4 gives true and 0 gives false; 138 gives true only once AbortDiscarding has set
    // the flag.
    return result != 0 && (result != Result::AbortedByUser || DiscardsOnAbort());
}

void ReadbackTask::CreateNewFile(KFile& file, const KString& path, const char* what, int failure, bool readable)
{
    bool exists = false;
    file.HoldFromForks();
    // Cleared so that a value left by an earlier call is not taken for the cause of this open; if
    // it is still 0 after a failure, EIO stands in.
    errno = 0;
    if (file.OpenNew(path, &exists, readable)) {
        NoteCreated(path, file.GetIdentity(), what);
        return;
    }
    const int error = errno != 0 ? errno : EIO;
    KLogLevel(LogLevel::Normal, "Error: the %s %s cannot be created%s", what, path.GetAnsi(),
              exists ? ": a file is there already" : "");
    if (!exists)
        NoteFailureCause(error);
    throw KException(exists ? Result::FileExists : failure);
}

void ReadbackTask::NoteCreated(const KString& path, const KFileIdentity& identity, const char* what)
{
    // Only the pointer what is stored, not its text, so it must stay valid as long as the entry
    // does; string literals do.
    created_.push_back({KFilePlace::Made(path, identity), what});
}

void ReadbackTask::NoteFailureCause(int error)
{
    // The first cause wins: errors that follow from it, such as those met while ending the file,
    // do not replace it.
    if (failureCause_.IsEmpty())
        failureCause_ = KString(ErrorText(error != 0 ? error : EIO).c_str());
}

bool ReadbackTask::CompleteFile(KFile& file, const KString& path, const char* what)
{
    return EndedAtItsPath(file.Complete(), path, what);
}

bool ReadbackTask::EndedAtItsPath(int error, const KString& path, const char* what)
{
    // Written whole (a file without a name left was too): still where the
    // host asked for it?
    if (error == 0 || error == ENOENT) {
        // Any other error, such as ENOSPC, skips this check and goes straight to the log line
        // below.
        const auto created = std::find_if(created_.begin(), created_.end(),
                                          [&](const CreatedFile& file) { return file.place.Path() == path; });
        if (created != created_.end() && created->place.Check(what) != KFilePlace::Where::AtItsPath) {
            NoteFailureCause(ENOENT);
            return false;
        }
    }
    if (error == 0)
        return true;
    LogUnwritten(what, path, error);
    return false;
}

void ReadbackTask::LogUnwritten(const char* what, const KString& path, int error)
{
    NoteFailureCause(error);
    KLogLevel(LogLevel::Normal, "Error: the %s %s cannot be written (%s)", what, path.GetAnsi(),
              error == ENOENT ? "it has no name any more: the file or its folder was removed" : std::strerror(error));
}

int ReadbackTask::WriteNewCueSheet(const KString& path, const ParsedCueSheet& sheet)
{
    const std::string text = FormatCueSheetText(sheet, KString());
    KFile file;
    try {
        CreateNewFile(file, path, "cue sheet", Result::GeneralError);
    } catch (const KException& e) {
        return e.GetCode();
    }
    errno = 0;
    const bool written = file.Write(text.data(), static_cast<int>(text.size())) == text.size();
    // Saved before CompleteFile, whose own calls can change errno. A short write that set no errno
    // counts as EIO.
    const int writeError = errno != 0 ? errno : EIO;
    // Runs even after a failed write, so that the file is ended either way.
    if (!CompleteFile(file, path, "cue sheet"))
        return Result::GeneralError;
    if (!written) {
        LogUnwritten("cue sheet", path, writeError);
        return Result::GeneralError;
    }
    return 0;
}

int ReadbackTask::CheckFilesAtEnd(int result)
{
    // An earlier failure or abort keeps its own code.
    if (result != 0)
        return result;
    for (const CreatedFile& file : created_) {
        if (file.place.Check(file.what) != KFilePlace::Where::AtItsPath) {
            NoteFailureCause(ENOENT);
            return Result::GeneralError;
        }
    }
    return 0;
}

void ReadbackTask::RemoveCreatedFiles()
{
    for (auto file = created_.rbegin(); file != created_.rend(); ++file)
        KFile::RemoveCreated(file->place.Path(), file->place.File(), file->what);
    // With the list empty, a second call removes nothing.
    created_.clear();
}

}  // namespace Projects
