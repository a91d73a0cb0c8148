#include "api/session/Quillon.h"

#include "api/session/HostText.h"
#include "devices/cd/CDTextReaderImpl.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/recorder/MMDevice.h"
#include "engine/audio/StopUnitThread.h"
#include "engine/jobs/TaskList.h"
#include "engine/jobs/ThreadedJob.h"
#include "foundation/ILogger.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "foundation/SystemInformation.h"
#include "projects/core/IProject.h"
#include "projects/core/ProjectFactory.h"

namespace NewSDK {

namespace {

ILogger* LoggerOf(CallBacks& events)
{
    ILogger* logger = events.GetLogger();
    return logger != nullptr ? logger : KLogger::Instance();
}

}  // namespace

Quillon::Quillon(ProjectFactory projectFactory)
    : deviceManager_(&callBacks_), discSessions_(&callBacks_),
      cdTextReader_(std::make_unique<CDTextReaderImpl>(&deviceManager_)),
      projectFactory_(projectFactory != nullptr ? projectFactory : &CreateProjectByType)
{
}

Quillon::~Quillon()
{
    if (IsInitialised() && Shutdown() != 0) {
        // The job did not end within the wait: it must not outlive what it
        // reports to, so wait for it without a bound.
        std::shared_ptr<Projects::JobCompletion> end;
        {
            KScopedLock lock(sessionMutex_);
            end = runningJobEnd_;
        }
        if (end)
            end->Wait();
        Shutdown();
    }
    deviceManager_.Shutdown();
    KScopedLock lock(sessionMutex_);
    discSessions_.Clear();
    {
        KScopedLock cdText(cdTextLock_);
        cdTextReader_.reset();
    }
    capabilitySnapshots_.Clear();
    networkTags_.Clear();
}

bool Quillon::IsInitialised()
{
    KScopedLock lock(sessionMutex_);
    return initialised_;
}

int Quillon::Initialize(const KString& hostText, int interfaceMode, bool offerImageDevice)
{
    KScopedLock lock(sessionMutex_);
    if (initialised_)
        return Result::NotAllowed;
    return Translated([&]() -> int {
        hostString_ = hostText;
        initialised_ = true;
        ILogger* logger = LoggerOf(callBacks_);
        logger->Log(1, KString("Initializing"));
        LogSystemInformation(logger);
        deviceManager_.Initialize(offerImageDevice, this);
        callBacks_.Start();
        SetASPI(interfaceMode);
        return CreateProject(Projects::kISOProjectType, -1);
    });
}

int Quillon::Shutdown()
{
    // From a callback the dispatcher would have to wait for its own end.
    if (callBacks_.IsDispatcherThread()) {
        LoggerOf(callBacks_)->Log(1, KString("Error: the session cannot be shut down from a callback."));
        return Result::NotAllowed;
    }
    {
        KScopedLock lock(sessionMutex_);
        if (!initialised_ || shuttingDown_)
            return Result::NotAllowed;
        shuttingDown_ = true;
        LoggerOf(callBacks_)->Log(1, KString("Shutting down"));
    }
    if (!EndRunningJob()) {
        KScopedLock lock(sessionMutex_);
        shuttingDown_ = false;
        LoggerOf(callBacks_)->Log(1, KString("Error: the running job did not end; the session stays."));
        return Result::NotAllowedWhileBurning;
    }
    {
        KScopedLock lock(sessionMutex_);
        ReplaceProject(nullptr);
        imageProject_.reset();
        discSessions_.Clear();
        // The stop of an audio grab's disc holds a recorder of this session.
        Projects::StopUnitThread::CallOffPending();
    }
    // Outside the session lock: a callback in flight may be calling an export
    // that takes it, and both of these wait for that callback.
    callBacks_.Stop();
    callBacks_.ResetCallbacks();
    KScopedLock lock(sessionMutex_);
    initialised_ = false;
    shuttingDown_ = false;
    return 0;
}

bool Quillon::EndRunningJob()
{
    std::shared_ptr<Projects::JobCompletion> end;
    {
        KScopedLock lock(sessionMutex_);
        Projects::IThreadedJob* job = runningJob_.load();
        if (job == nullptr)
            return true;
        end = runningJobEnd_;
        job->Abort();
    }
    // The job takes the session lock in OnJobFinished: wait without it.
    return end != nullptr && end->WaitFor(jobEndWaitMs_.load());
}

int Quillon::GetErrorDeviceName(char* buffer, int length)
{
    KScopedLock lock(sessionMutex_);
    if (buffer == nullptr || length <= 0)
        return Result::NotAllowed;
    CopyTextCut(buffer, static_cast<std::size_t>(length), lastErrorDeviceName_);
    lastErrorDeviceName_.Empty();
    return 0;
}

void Quillon::SetErrorDeviceName(DrvLib::MMDevice& recorder)
{
    KScopedLock lock(sessionMutex_);
    lastErrorDeviceName_ = recorder.GetName();
}

void Quillon::OnJobStarted(Projects::IThreadedJob*)
{
    // A barrier: the session method that started the job returns first.
    KScopedLock lock(sessionMutex_);
}

void Quillon::OnJobFinished(Projects::IThreadedJob* job)
{
    KScopedLock lock(sessionMutex_);
    if (runningJob_.load() == job) {
        runningJob_.store(nullptr);
        runningJobEnd_.reset();
    }
    imageProject_.reset();
    callBacks_.QueueJobDone();
}

int Quillon::StartJob(std::unique_ptr<DrvLib::MMDevice> recorder, std::unique_ptr<TaskList> list)
{
    KScopedLock lock(sessionMutex_);
    if (shuttingDown_)
        return Result::NotAllowed;
    if (IsBusy())
        return Result::NotAllowedWhileBurning;
    if (!list)
        return Result::GeneralError;
    // The disc of an earlier audio grab stays spinning for this job.
    Projects::StopUnitThread::CallOffPending();
    Projects::ThreadedJob* job = CreateThreadedJob(this, recorder.release(), list.release(), &callBacks_);
    if (job == nullptr)
        return Result::GeneralError;
    runningJobEnd_ = job->GetCompletion();
    runningJob_.store(job);
    if (job->Start() != 0) {
        runningJob_.store(nullptr);
        runningJobEnd_.reset();
        delete job;
        return Result::GeneralError;
    }
    return 0;
}

DrvLib::MMDevice* Quillon::CreateImageDevice(const KString& path)
{
    const MediumType medium = project_ ? project_->GetImageMediumType() : MediumType(MediumType::kCDRW);
    return DrvLib::CreateProjectImageDevice(path, true, medium, &callBacks_,
                                            project_ ? project_->GetProjectType() : DrvLib::kNoProject);
}

int Quillon::CreateProject(int type, int session)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        std::unique_ptr<Projects::IProject> made = projectFactory_(type, &callBacks_);
        if (!made)
            return Result::BadParameter;
        if (const int code = CheckSessionCompatibility(*made, session, false))
            return code;
        if (const int code = made->ResetOptions())
            return code;
        // Only the data projects of these types continue a disc.
        const bool imports = type == Projects::kISOProjectType || type == Projects::kUDFProjectType ||
                             type == Projects::kISOUDFProjectType || type == Projects::kBlurayProjectType;
        if (imports) {
            if (const int code = ImportSessionIntoProject(made.get(), session))
                return code;
        }
        ReplaceProject(std::move(made));
        return 0;
    });
}

void Quillon::ReplaceProject(std::unique_ptr<Projects::IProject> project)
{
    // The host's browsing handles of the old project's tree end with it.
    if (project_)
        discSessions_.ForgetProject(project_.get());
    project_ = std::move(project);
}

int Quillon::DeleteProject()
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Result::NotAllowedWhileBurning;
        ReplaceProject(nullptr);
        return 0;
    });
}

int Quillon::CheckSelector(int device)
{
    if (device == -1 || device == -2)
        return 0;
    return device >= 0 && device < deviceManager_.GetBurnDeviceCount() ? 0 : Result::BadRequest;
}

std::unique_ptr<DrvLib::MMDevice> Quillon::OpenRecorder(int device)
{
    return std::unique_ptr<DrvLib::MMDevice>(deviceManager_.OpenDevice(device));
}

int Quillon::OpenChecked(int device, std::unique_ptr<DrvLib::MMDevice>* recorder)
{
    if (IsBusy())
        return Result::NotAllowedWhileBurning;
    if (const int code = CheckSelector(device))
        return code;
    *recorder = OpenRecorder(device);
    return *recorder ? 0 : Result::NotAllowed;
}

}  // namespace NewSDK
