// The job operations of the session that read discs: copying a disc, an
// image of the disc, saving a track, importing and verifying files of an open
// disc session; and the operations that finish at once: closing a session,
// the image size, the possible image formats and reading sectors.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "api/session/ImagePathCheck.h"
#include "api/session/Quillon.h"
#include "devices/content/SectorRead.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/jobs/TaskList.h"
#include "engine/readback/ImageCreateTask.h"
#include "engine/readback/ImportFileTask.h"
#include "engine/readback/SaveTrackTask.h"
#include "engine/readback/VerifyFileTask.h"
#include "formats/cd/SectorForms.h"
#include "foundation/ILogger.h"
#include "foundation/KDiscPath.h"
#include "foundation/KLogger.h"
#include "foundation/LocalPath.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioFileTiming.h"
#include "projects/copy/DiscCopyProject.h"
#include "projects/data/DataProject.h"
#include "projects/vcd/VCDProjectBase.h"

namespace NewSDK {

namespace {

// CopyDisk passes these two to WaitForReady for its source disc; the other operations here ask
// TestUnitReady with kReadyTimeoutMs instead.
constexpr std::int32_t kSourceReadyMs = 10000;
constexpr std::int32_t kSourcePollMs = 5000;

// Sectors a command of ReadSectors reads: raw 2352-byte sectors and
// 2048-byte user data, each below 64 KB.
constexpr std::uint32_t kRawSectorsPerCommand = 27;
// A command of 31 sectors moves 31 * 2048 = 63488 bytes; 32 would reach 65536. For raw sectors 27
// * 2352 = 63504 fits, while 28 would give 65856.
constexpr std::uint32_t kUserSectorsPerCommand = 31;

// Falls back to the KLogger instance when the host's callbacks supply no logger, so the reason for
// a refusal is still written somewhere.
void Log(CallBacks& events, const char* text)
{
    ILogger* logger = events.GetLogger();
    (logger != nullptr ? logger : KLogger::Instance())->Log(LogLevel::Normal, KString(text));
}

// Result::FileExists (12) when the file an import of one file creates is there
// already (checked again by the job, which never writes over it), with a log
// line naming it; 0 otherwise, also for a folder, whose files the job
// refuses one by one.
int CheckImportTarget(const Projects::ImportFileRecord& record, ILogger& log)
{
    // A result of 0 means only that this check has no objection. A missing tree, an unknown path,
    // a folder and a refused name all come back as 0 and are left to the job.
    if (!record.tree)
        return 0;
    const FileSys::FSObject* node = record.tree->FindByPath(KDiscPath(record.path));
    // The name comes from the tree of the disc, so it is joined to the local folder only after
    // IsSafeLocalName has accepted it.
    if (node == nullptr || node->AsFile() == nullptr || !IsSafeLocalName(node->GetName()))
        return 0;
    KString target = record.localFolder;
    // Without the slash, the folder "/tmp/out" and the file "a.txt" would be probed as
    // "/tmp/outa.txt".
    AddTrailingSlash(target);
    target += node->GetName();
    struct stat info;
    // lstat does not follow symbolic links, so a link at the target counts as a file even when it
    // points nowhere. When lstat fails for whatever reason, the target is taken as free here.
    if (lstat(target.GetAnsi(), &info) != 0)
        return 0;
    log.Log(LogLevel::Normal, "Error: the file \"" + target + "\" cannot be written: a file is there already.");
    return Result::FileExists;
}

}  // namespace

// The common entry of ImportFile and VerifyFile: opens the read recorder into the caller's pointer
// and lets the registry check the session handle against it. After a failed CheckSource the device
// is still open in *recorder and closes when the caller's pointer goes out of scope.
int Quillon::OpenTreeSource(int sessionHandle, std::unique_ptr<DrvLib::MMDevice>* recorder)
{
    const auto refuse = [this](int code, const char* why) {
        Logger()->Log(LogLevel::Normal, KString("Error: the files of the disc session cannot be read: ") + why);
        return code;
    };
    // This test has to come before OpenReadDevice, so that no further handle is opened on a
    // recorder that a running job may be using.
    if (IsBusy())
        return refuse(Result::NotAllowedWhileBurning, "a job is running.");
    if (deviceManager_.GetBurnDeviceCount() != 1)
        return refuse(Result::NotAllowed, "exactly one burn recorder must be selected.");
    recorder->reset(deviceManager_.OpenReadDevice());
    if (!*recorder)
        return refuse(Result::NotAllowed, "there is no read recorder.");
    // A refusal by the registry is returned as it is; the log line of the lambda above is written
    // only for the three conditions tested here.
    return discSessions_.CheckSource(sessionHandle, **recorder);
}

// Opens the read recorder without asking whether a disc is in it. GetPossibleImageFormats relies
// on that; operations that need a disc go through OpenReadyReadRecorder.
int Quillon::OpenReadRecorder(std::unique_ptr<DrvLib::MMDevice>* recorder)
{
    if (IsBusy())
        return Result::NotAllowedWhileBurning;
    recorder->reset(deviceManager_.OpenReadDevice());
    return *recorder ? 0 : Result::NotAllowed;
}

// Adds the readiness test to OpenReadRecorder, so its callers get the busy test, the missing
// recorder and the missing medium from one call, in that order. On NoMedium the opened device
// stays with the caller.
int Quillon::OpenReadyReadRecorder(std::unique_ptr<DrvLib::MMDevice>* recorder)
{
    if (const int code = OpenReadRecorder(recorder))
        return code;
    if (!(*recorder)->TestUnitReady(kReadyTimeoutMs))
        return Result::NoMedium;
    return 0;
}

// Puts a single task into a task list and hands it to StartJob together with the recorder the job
// will read. The caller gives up both the recorder and the task. A null task is answered with
// GeneralError, so the result of a task factory can be passed in unchecked; the recorder is then
// closed on return.
int Quillon::StartTaskJob(std::unique_ptr<DrvLib::MMDevice> recorder, Projects::ITask* task, bool eject)
{
    if (task == nullptr)
        return Result::GeneralError;
    auto list = std::make_unique<TaskList>(eject, true, &callBacks_);
    list->AddTask(task);
    return StartJob(std::move(recorder), std::move(list));
}

// Unlike the other jobs here, a copy runs as a project of its own: it goes through PrepareProject
// and StartBurnJob, not through a task list. It is kept in imageProject_, and the host's project_
// is only asked for its options.
int Quillon::CopyDisk(const CopyDiskParams& params)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        // Both would be the one file: the image read (or a blank disc where
        // the path names no image yet) and the image written.
        if (deviceManager_.ReadsImageFile() && deviceManager_.BurnsToImageFile()) {
            Log(callBacks_, "Error: a disc copy from the image file onto the image recorder \"#\" is not made: "
                            "the read recorder and \"#\" use the one image file path (CreateImage copies the "
                            "image read as \">\" into a file of its own)");
            return Result::NotAllowedForBurner;
        }
        // The source is opened and waited for before imageProject_ is touched, so a copy refused
        // up to this point leaves the previous one in place.
        std::unique_ptr<DrvLib::MMDevice> source(deviceManager_.OpenReadDevice());
        if (!source) {
            Log(callBacks_, "Could not open source device");
            return Result::NotAllowed;
        }
        if (!source->WaitForReady(kSourceReadyMs, kSourcePollMs)) {
            Log(callBacks_, "Source device is not ready");
            return Result::NotAllowed;
        }
        // The old copy project is destroyed before the new one is built. With the assignment
        // alone, both would exist for a moment, since make_unique runs first.
        imageProject_.reset();
        imageProject_ = std::make_unique<Projects::DiscCopyProject>(std::move(source), params, &callBacks_);
        imageProject_->ResetOptions();
        // The options of the current project replace those set by ResetOptions; with no project,
        // the copy runs with the reset ones.
        if (project_) {
            ProjectOptions options;
            project_->GetOptions(options);
            imageProject_->SetOptions(options);
        }
        if (const int code = PrepareProject(*imageProject_))
            return code;
        return StartBurnJob(*imageProject_);
    });
}

// Works at once and starts no job. When the recorder fails to close the session, its name is
// recorded with SetErrorDeviceName before GeneralError is returned, so the host can tell which
// device failed.
int Quillon::CloseSession(int device)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        if (recorder->CloseTrackSession(true))
            return 0;
        SetErrorDeviceName(*recorder);
        return Result::GeneralError;
    });
}

// The audio files are timed before the session lock is taken. Their timings are held in a local
// outside the locked body, so they live until the layout below is finished.
int Quillon::GetImageSize(double* size)
{
    Projects::TimedAudioFiles timed;
    if (const int code = TimeLayoutAudioFiles(timed, false))
        return code;
    return LockedOnIdleProject([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder(deviceManager_.OpenDeviceByNumber(DeviceManager::kImageRecorder));
        if (!recorder)
            return Refuse(Result::NotAllowed, "the image recorder, which the size is laid out for, cannot be opened");
        // The size is read only after the layout has succeeded. On every failure *size keeps the
        // value the host put there.
        if (const int code = project_->PrepareForJob(recorder.get()))
            return code;
        *size = static_cast<double>(project_->GetSize());
        return 0;
    });
}

// The output names are derived from the same record and flag that the task receives. Keep the two
// calls in step, or the files checked would no longer be the files written.
int Quillon::CreateImage(const ImageCreateRecord& record, std::uint8_t flag)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyReadRecorder(&recorder))
            return code;
        // Never over a file that is there: the image read among them.
        if (const int code = CheckJobOutputs(Projects::ImageCreateOutputs(record, flag), *Logger()))
            return code;
        return StartTaskJob(std::move(recorder), CreateImageCreateTask(record, &callBacks_, flag), true);
    });
}

// Since OpenReadRecorder makes no readiness test, an empty drive is not answered with NoMedium
// here. The recorder is lent to the query and closes when the call returns.
int Quillon::GetPossibleImageFormats(std::uint16_t* formats)
{
    // No session lock: the registry guards itself. The medium is not asked
    // while a job may be using the recorder.
    return Translated([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadRecorder(&recorder))
            return code;
        return Projects::QueryImageFormats(recorder.get(), formats);
    });
}

int Quillon::SaveTrackToFile(int device, int track, const KString& path, int kind)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        if (deviceManager_.GetBurnDeviceCount() != 1)
            return Result::NotAllowed;
        // The range is tested before the cast to 16 bits: 65537 would otherwise be narrowed to 1
        // and a different track saved.
        if (track < 1 || track > 0xFFFF)
            return Result::NotAllowed;
        const auto number = static_cast<std::uint16_t>(track);
        // The recorder that will be read is the one checked.
        if (Projects::CheckTrackForSave(kind, number, OpenRecorder(device)) != 0)
            return Result::NotAllowed;
        const Projects::SaveTrackRecord record{number, kind, path};
        if (const int code = CheckJobOutputs(Projects::SaveTrackOutputs(record), *Logger()))
            return code;
        Projects::ITask* task = nullptr;
        CreateSaveTrackTask(&task, record, &callBacks_);
        // Holds the task while the recorder is opened, so that the early return below frees it.
        // The release hands it to StartTaskJob, which takes a plain pointer.
        std::unique_ptr<Projects::ITask> owned(task);
        // The handle opened for CheckTrackForSave was given away to that check, so the job needs
        // one of its own on the same device number.
        std::unique_ptr<DrvLib::MMDevice> recorder = OpenRecorder(device);
        if (!recorder)
            return Result::NotAllowed;
        return StartTaskJob(std::move(recorder), owned.release(), false);
    });
}

// All refusals come before the task is created: first the session and recorder, then the target
// folder, then a file already at the target, and last a project still being analysed. A refused
// import has therefore started nothing.
int Quillon::ImportFile(int sessionHandle, const KString& discPath, const KString& localPath)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenTreeSource(sessionHandle, &recorder))
            return code;
        if (!IsValidPath(localPath, false)) {
            Logger()->Log(LogLevel::Normal,
                          "Error: the folder \"" + localPath + "\" cannot be written into: it is no valid path.");
            return Result::InvalidPath;
        }
        if (const int code = CheckJobFolder(localPath, *Logger()))
            return code;
        Projects::ImportFileRecord record{discSessions_.TreeOf(sessionHandle), discPath, localPath};
        if (const int code = CheckImportTarget(record, *Logger()))
            return code;
        // The project's own tree is copied from its sources; the files it
        // took over from a disc it continues, from that disc only.
        if (discSessions_.IsProjectSession(sessionHandle) && project_) {
            // The job reads the tree as it is: no analysis may add to it.
            auto* videoCD = dynamic_cast<Projects::VCDProjectBase*>(project_.get());
            if (videoCD != nullptr && videoCD->IsAnalysing()) {
                Logger()->Log(LogLevel::Normal,
                              KString("Error: the project's tree is imported once its MPEG analysis has ended."));
                return Result::NotAllowed;
            }
            record.projectTree = true;
            // The inserted disc is identified only if the project took over files from a disc. The
            // flag becomes true when both identifiers could be had and Compare accepts them; a
            // project that continues no disc gets false, and its files come from their sources
            // alone.
            const DrvLib::IDiscID* imported = Projects::ImportedDiscOf(*project_);
            std::unique_ptr<DrvLib::IDiscID> inserted(imported != nullptr ? recorder->CreateDiscID() : nullptr);
            record.discHoldsTree = inserted && imported->Compare(inserted.get());
        } else {
            // The session was opened from a disc, and OpenTreeSource has already had the registry
            // check it against this recorder.
            record.discHoldsTree = true;
        }
        Projects::ITask* task = nullptr;
        CreateImportFileTask(&task, record, &callBacks_);
        return StartTaskJob(std::move(recorder), task, false);
    });
}

// Takes the same way in as ImportFile but names no local target, so there are no folder or output
// checks. A task that could not be created is caught by the null test of StartTaskJob.
int Quillon::VerifyFile(int sessionHandle, const KString& path)
{
    return Locked([&]() -> int {
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenTreeSource(sessionHandle, &recorder))
            return code;
        Projects::ITask* task = nullptr;
        CreateVerifyFileTask(&task, Projects::VerifyFileRecord{discSessions_.TreeOf(sessionHandle), path}, &callBacks_);
        return StartTaskJob(std::move(recorder), task, false);
    });
}

// Reads on the calling thread and returns when the data is in the host's buffer. Readiness and
// medium are examined first, then the buffer, the range and the size, so nothing is read for a
// request that cannot be met in full.
int Quillon::ReadSectors(int device, int start, int count, int mode, void* buffer, int bufferSize)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenChecked(device, &recorder))
            return code;
        if (!recorder->TestUnitReady(kReadyTimeoutMs))
            return Result::NoMedium;
        recorder->LoadMedium(false);
        const MediumType medium = recorder->GetMediumType();
        if (medium.GetCode() == MediumType::kUnknown)
            return DrvLib::LastSenseResult(*recorder);
        if (buffer == nullptr || bufferSize <= 0)
            return Result::NotAllowed;
        // Only the low byte of mode counts, so 0x102 asks for raw sectors just as 2 does. On a
        // medium that is no CD, a raw request falls back to 2048-byte sectors, and the buffer is
        // measured against that size.
        const bool raw = (mode & 0xFF) == 2 && medium.IsCD();
        const std::uint32_t sectorSize = raw ? DrvLib::CdSector::kBytes : 2048;
        const std::uint32_t perCommand = raw ? kRawSectorsPerCommand : kUserSectorsPerCommand;
        // ReadCapacity gives the address of the last sector, not a number of sectors, hence the +
        // 1 below: with lastLba 99 and start 90, a count of 10 is accepted and 11 is refused.
        std::uint32_t lastLba = 0;
        if (!recorder->ReadCapacity(&lastLba, nullptr))
            return Result::GeneralError;
        // The range lies on the medium: no negative start or count, and no
        // count that passes the last sector (all in 64 bits).
        if (start < 0 || count <= 0 || static_cast<std::int64_t>(start) > lastLba ||
            static_cast<std::int64_t>(count) > static_cast<std::int64_t>(lastLba) - start + 1)
            return Result::NotAllowed;
        // The product needs 64 bits: 2000000 raw sectors take 4704000000 bytes, which would wrap
        // to 409032704 in 32 bits and let a much too small buffer pass.
        if (static_cast<std::uint64_t>(count) * sectorSize > static_cast<std::uint64_t>(bufferSize))
            return Result::BufferTooSmall;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::vector<std::uint8_t> chunk(std::size_t{perCommand} * sectorSize);
        // Each round reads a full command or what is left: 70 user sectors are read as 31, 31 and
        // 8. The offset in the host's buffer follows from the sectors already done.
        for (std::uint32_t done = 0; done < static_cast<std::uint32_t>(count);) {
            const std::uint32_t n = std::min(perCommand, static_cast<std::uint32_t>(count) - done);
            const std::uint32_t lba = static_cast<std::uint32_t>(start) + done;
            if (!DrvLib::ReadSectorsOfSize(*recorder, lba, static_cast<std::uint16_t>(n), sectorSize, chunk.data())) {
                // A failed command clears the whole buffer, including sectors copied by earlier
                // rounds, so the host never gets a partial result together with an error code.
                std::memset(buffer, 0, static_cast<std::size_t>(bufferSize));
                const int code = DrvLib::LastSenseResult(*recorder);
                // A drive that gives no further reason for the failure yields GeneralError, so the
                // host sees a plain failure and not a code that says there is nothing to report.
                return code == Result::SenseNoAdditionalSenseInformation ? Result::GeneralError : code;
            }
            std::memcpy(out + std::size_t{done} * sectorSize, chunk.data(), std::size_t{n} * sectorSize);
            done += n;
        }
        return 0;
    });
}

}  // namespace NewSDK
