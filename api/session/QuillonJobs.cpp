// The job operations of the session that write and erase: laying a project
// out for the burn recorders, the checks of the recorder and its medium in
// front of a burn or an erase, the burn of a project or of an image file,
// the erase, and aborting the running job.
//
// A job operation checks on the host's thread under the session lock, hands
// the recorder and the task list to a new job and returns at once; what the
// job does reaches the host through its events, JobDone last.
#include <atomic>
#include <memory>
#include <vector>

#include "api/session/ImagePathCheck.h"
#include "api/session/Quillon.h"
#include "devices/image/ImageDeviceBase.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/media/MediaInfo.h"
#include "devices/recorder/DiscState.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "engine/erase/EraseTask.h"
#include "engine/jobs/TaskList.h"
#include "foundation/ILogger.h"
#include "foundation/KAbortScope.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioFileTiming.h"
#include "projects/audio/PlayerLibrary.h"
#include "projects/data/DataProject.h"
#include "projects/image/ImageProject.h"

namespace NewSDK {

namespace {

// The parameters of an erase that reports progress, at the recorder's current
// write speed.
Projects::EraseParams EraseParamsOf(bool quick, std::uint32_t writeSpeed)
{
    Projects::EraseParams params;
    params.quick = quick ? 1 : 0;
    params.writeSpeed = writeSpeed;
    params.reportProgress = 1;
    return params;
}

bool AutoEraseOn(Projects::IProject& project)
{
    ProjectOptions options;
    project.GetOptions(options);
    return options.AutoErase == 1;
}

// Whether the project writes raw disc at once (96 bytes of sub-channel with
// every frame): a project the host created does when its write method is
// DAO96; the image file of BurnISO is written track at once whatever the
// method says.
bool WritesRaw(Projects::IProject& project)
{
    if (project.GetProjectType() == QLN_PROJECT_NONE)
        return false;
    ProjectOptions options;
    project.GetOptions(options);
    return options.WriteMethod == QLN_WRITE_DAO96;
}

// Raises a flag for a scope.
class RaisedFlag {
public:
    explicit RaisedFlag(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~RaisedFlag() { flag_.store(false); }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    std::atomic<bool>& flag_;
};

// Runs work as a layout that Abort stops: while running is raised, Abort
// raises stop, which the work sees through KAbortScope between two items
// and answers Result::AbortedByUser (138), logged here.
template <class Work>
int RunStoppable(std::atomic<bool>& running, std::atomic<bool>& stop, ILogger* logger, Work work)
{
    stop.store(false);
    RaisedFlag raised(running);
    KAbortScope scope(stop);
    const int result = work();
    if (result == Result::AbortedByUser)
        logger->Log(LogLevel::Normal, KString("The layout was aborted."));
    return result;
}

}  // namespace

int Quillon::TimeLayoutAudioFiles(Projects::TimedAudioFiles& timed, bool abortable)
{
    std::vector<KString> paths;
    if (const int code = Locked([&] {
            if (project_ && !IsBusy())
                paths = project_->GetLayoutAudioFiles();
            return 0;
        }))
        return code;
    if (paths.empty())
        return 0;
    const auto timeAll = [&]() -> int {
        for (const KString& path : paths) {
            timed.Add(path, Projects::MeasureAudioFile(path, Projects::PlayerLibrary::Instance()));
            if (abortable && KAbortScope::IsRequested())
                return Result::AbortedByUser;
        }
        return 0;
    };
    // Abort stops the timing between two files, as it stops a layout.
    return abortable ? RunStoppable(layoutRunning_, layoutStop_, Logger(), timeAll) : timeAll();
}

int Quillon::Prepare()
{
    Projects::TimedAudioFiles timed;
    if (const int code = TimeLayoutAudioFiles(timed, true))
        return code;
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        ProjectTreeGuard guard(project_.get());
        return IsBusy() ? Result::NotAllowedWhileBurning : PrepareProject(*project_);
    });
}

int Quillon::Burn()
{
    Projects::TimedAudioFiles timed;
    if (const int code = TimeLayoutAudioFiles(timed, true))
        return code;
    return Locked([&]() -> int {
        if (!project_)
            return Result::NotAllowed;
        ProjectTreeGuard guard(project_.get());
        return StartBurnJob(*project_);
    });
}

int Quillon::BurnISO(const KString& imagePath, const ProjectOptions& options)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        imageProject_.reset();
        imageProject_ = Projects::ImageProject::Create(&callBacks_);
        imageProject_->ResetOptions();
        if (const int code = imageProject_->AddFile(imagePath, KString(), KString(), 0))
            return code;
        imageProject_->SetOptions(options);
        if (const int code = PrepareProject(*imageProject_))
            return code;
        return StartBurnJob(*imageProject_);
    });
}

int Quillon::Erase(bool fast, bool eject)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        std::unique_ptr<DrvLib::MMDevice> recorder;
        if (const int code = OpenReadyBurnRecorders(&recorder, false))
            return code;
        if (!DrvLib::IsDiscErasable(recorder.get()))
            return RefuseUnerasableDisc(*recorder);
        std::uint32_t speed = 0;
        if (const int code = PrepareWriteSpeed(*recorder, &speed))
            return code;
        Projects::ITask* task = CreateEraseTask(EraseParamsOf(fast, speed), &callBacks_);
        if (task == nullptr)
            return Result::GeneralError;
        auto list = std::make_unique<TaskList>(eject, true, &callBacks_);
        list->AddTask(task);
        return StartJob(std::move(recorder), std::move(list));
    });
}

int Quillon::Abort()
{
    // A layout holds the session lock for its whole run: it is stopped through
    // its flag, which its walks check between files.
    if (layoutRunning_.load()) {
        KAbortScope::Request(layoutStop_);
        Logger()->Log(LogLevel::Normal, KString("Abort: the layout in progress stops."));
        return 0;
    }
    return Locked<Reentry::Allowed>([&]() -> int {
        Projects::IThreadedJob* job = runningJob_.load();
        if (job == nullptr)
            return Result::NotAllowed;
        job->Abort();
        return 0;
    });
}

int Quillon::SetVerify(bool verify)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        Projects::IThreadedJob* job = runningJob_.load();
        if (job == nullptr)
            return Result::NotAllowed;
        job->SetVerify(verify);
        return 0;
    });
}

int Quillon::GetVerify(bool* verify)
{
    return Locked<Reentry::Allowed>([&]() -> int {
        Projects::IThreadedJob* job = runningJob_.load();
        if (job == nullptr)
            return Result::NotAllowed;
        *verify = job->GetVerify();
        return 0;
    });
}

int Quillon::GetPlayTime(const KString& path, std::uint32_t* seconds)
{
    // No session lock: the player library's binding guards itself.
    return Translated([&]() -> int {
        if (seconds == nullptr)
            return Result::BadRequest;
        *seconds = 0;
        return Projects::PlayerLibrary::Instance().AudioFileGetPlayTime(path, seconds, Logger());
    });
}

int Quillon::GetPrecisePlayTime(const KString& path, double* seconds)
{
    // No session lock, as GetPlayTime.
    return Translated([&]() -> int {
        if (seconds == nullptr)
            return Result::BadRequest;
        *seconds = 0;
        return Projects::PlayerLibrary::Instance().AudioFileGetPrecisePlayTime(path, seconds, Logger());
    });
}

int Quillon::CheckImageTarget(Projects::IProject& project, ContinuedState state)
{
    if (!deviceManager_.BurnsToImageFile())
        return 0;
    const KString path = deviceManager_.GetImageFilePath();
    ImagePathCheck check =
            CheckNewImagePath(path, project.GetImageMediumType(), project.GetProjectType(), WritesRaw(project));
    // Told after the check, which the image may have left during.
    if (const char* left = ContinuedImageLeft(project, state))
        check = {Result::FileExists, left};
    if (check.code == 0)
        return 0;
    lastErrorDeviceName_ = KString(DrvLib::kImageRecorderName);
    Logger()->Log(LogLevel::Normal, "Error: the image file \"" + path + "\" cannot be written: " + check.reason + ".");
    return check.code;
}

const char* Quillon::ContinuedImageLeft(Projects::IProject& project, ContinuedState state)
{
    if (!deviceManager_.BurnsToImageFile() || Projects::ImportedDiscOf(project) == nullptr)
        return nullptr;
    const KString path = deviceManager_.GetImageFilePath();
    if (!DrvLib::BDRImageIsThere(path, project.GetImageMediumType(), project.GetProjectType()))
        return "the image is no longer at its path";
    const std::optional<std::uint64_t> continued = Projects::ImportedImageStateOf(project);
    if (state == ContinuedState::Checked && continued && DrvLib::BDRImageStateOf(path, project.GetImageMediumType(), project.GetProjectType()) != continued)
        return "the image at its path no longer holds the state the project continues";
    return nullptr;
}

int Quillon::PrepareProject(Projects::IProject& project)
{
    if (const int code = CheckImageTarget(project, ContinuedState::Ignored))
        return code;
    // Nothing can be laid out without a recorder to lay it out for.
    std::unique_ptr<DrvLib::MMDevice> recorder;
    if (const int code = OpenReadyBurnRecorders(&recorder, true))
        return code;
    const MediumType medium = recorder->GetMediumType();
    if (medium.GetCode() == MediumType::kUnknown) {
        // The sense before the name: naming a member of several recorders
        // forgets which of them failed.
        const int code = DrvLib::LastSenseResult(*recorder);
        return Refuse(code, "the medium in " + recorder->GetName() + " is not known");
    }
    const bool writable = DrvLib::CanWriteDisc(recorder.get());
    if (!writable && !(medium.IsRewritable() && AutoEraseOn(project)))
        return RefuseUnwritableDisc(*recorder);
    if (DrvLib::IDiscID* imported = Projects::ImportedDiscOf(project)) {
        std::unique_ptr<DrvLib::IDiscID> inserted(recorder->CreateDiscID());
        if (!inserted || !imported->Compare(inserted.get()))
            return Refuse(Result::NotAllowed, "the disc in " + recorder->GetName() +
                                                      " is not the disc whose session the project continues");
        if (!writable)
            return RefuseUnwritableDisc(*recorder);
        if (const int code = CheckImageTarget(project))
            return code;
    }
    if (!project.IsMediumSupported(medium))
        return project.RefuseMedium(medium);
    return RunLayout(project, *recorder);
}

int Quillon::RunLayout(Projects::IProject& project, DrvLib::MMDevice& recorder)
{
    return RunStoppable(layoutRunning_, layoutStop_, Logger(), [&] { return project.PrepareForJob(&recorder); });
}

int Quillon::StartBurnJob(Projects::IProject& project)
{
    if (IsBusy())
        return Result::NotAllowedWhileBurning;
    if (const int code = CheckImageTarget(project))
        return code;
    std::unique_ptr<DrvLib::MMDevice> recorder;
    if (const int code = OpenReadyBurnRecorders(&recorder, true))
        return code;
    // The image the recorder continues is the one checked: it did not leave
    // its path meanwhile.
    if (ContinuedImageLeft(project, ContinuedState::Checked) != nullptr && CheckImageTarget(project) != 0)
        return Result::FileExists;
    const MediumType medium = recorder->GetMediumType();
    const bool imported = Projects::ImportedDiscOf(project) != nullptr;
    // A used rewritable disc is erased quickly first, unless it is continued.
    const bool eraseFirst =
            medium.IsRewritable() && AutoEraseOn(project) && !imported && !DrvLib::IsDiscBlank(*recorder);
    const bool writable = DrvLib::CanWriteDisc(recorder.get());
    if (!writable && !eraseFirst)
        return RefuseUnwritableDisc(*recorder);
    if (eraseFirst && !DrvLib::IsDiscErasable(recorder.get()))
        return RefuseUnerasableDisc(*recorder);
    if (!project.IsMediumSupported(medium))
        return project.RefuseMedium(medium);
    // Whatever the disc holds now: a project that would write what the medium
    // cannot take (a virtual partition on a rewritable DVD or Blu-ray disc)
    // is refused before anything is written or erased.
    if (const int code = CheckSessionOn(*recorder, project, -1, true))
        return code;
    std::uint32_t speed = 0;
    if (const int code = PrepareWriteSpeed(*recorder, &speed))
        return code;
    TaskList* built = nullptr;
    const int code = project.CreateTaskList(recorder.get(), &built);
    std::unique_ptr<TaskList> list(built);
    if (code != 0) {
        SetErrorDeviceName(*recorder);
        return code;
    }
    if (eraseFirst)
        list->AddTaskFront(CreateEraseTask(EraseParamsOf(true, speed), &callBacks_));
    const int started = StartJob(std::move(recorder), std::move(list));
    if (started == 0)
        project.BurnStarted();
    return started;
}

int Quillon::OpenReadyBurnRecorders(std::unique_ptr<DrvLib::MMDevice>* recorder, bool nameWhenNotReady)
{
    recorder->reset(deviceManager_.OpenBurnDevices());
    if (!*recorder)
        return Refuse(Result::NotAllowed, "no burn recorder is selected, or it cannot be opened");
    if (!(*recorder)->TestUnitReady(kReadyTimeoutMs)) {
        if (nameWhenNotReady)
            SetErrorDeviceName(**recorder);
        return Refuse(Result::NoMedium, "no medium is ready in " + (*recorder)->GetName());
    }
    return 0;
}

int Quillon::Refuse(int code, const KString& why)
{
    Logger()->Log(LogLevel::Error, "The call is refused: " + why + ".");
    return code;
}

int Quillon::RefuseUnwritableDisc(DrvLib::MMDevice& recorder)
{
    SetErrorDeviceName(recorder);
    return Refuse(Result::DiscNotWritable,
                  "the disc in " + recorder.GetName() + " cannot be written, and is not erased first");
}

int Quillon::RefuseUnerasableDisc(DrvLib::MMDevice& recorder)
{
    return Refuse(Result::DiscNotErasable, "the disc in " + recorder.GetName() + " cannot be erased");
}

int Quillon::PrepareWriteSpeed(DrvLib::MMDevice& recorder, std::uint32_t* speed)
{
    if (maxBurnSpeedRequested_) {
        std::uint32_t maximum = 0;
        if (recorder.GetMaxWriteSpeed(&maximum))
            recorder.SetWriteSpeed(Speed(maximum));
    }
    if (recorder.GetCurrentWriteSpeed(speed))
        return 0;
    const int code = DrvLib::LastSenseResult(recorder);  // before the name, as above
    return Refuse(code, "the write speed of " + recorder.GetName() + " cannot be read");
}

}  // namespace NewSDK
