#include "api/session/Quillon.h"

#include <algorithm>
#include <cstdint>

#include "api/session/HostText.h"
#include "devices/cd/CDTextReaderImpl.h"
#include "devices/content/ProjectTraits.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/recorder/MMDevice.h"
#include "engine/audio/StopUnitThread.h"
#include "engine/jobs/TaskList.h"
#include "engine/jobs/ThreadedJob.h"
#include "events/sink/CallbackSlots.h"
#include "foundation/ILogger.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "foundation/SystemInformation.h"
#include "projects/core/IProject.h"
#include "projects/core/ProjectFactory.h"
#include "projects/vcd/AnalyserThread.h"

namespace NewSDK {

namespace {

// The milliseconds from now to until; 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
}

}  // namespace

Quillon::SessionGuard::SessionGuard(Quillon& session) : session_(session)
{
    session_.sessionMutex_.Lock();
    Taken();
}

Quillon::SessionGuard::SessionGuard(Quillon& session, std::chrono::steady_clock::time_point until) : session_(session)
{
    held_ = session_.sessionMutex_.LockWithin(MillisecondsUntil(until));
    if (held_)
        Taken();
}

void Quillon::SessionGuard::Taken()
{
    if (session_.lockDepth_++ == 0) {
        session_.callbacksAtLock_ = CallbackSlots::CallDepth();
        session_.lockOwner_.store(std::this_thread::get_id());
    }
}

Quillon::SessionGuard::~SessionGuard()
{
    if (!held_)
        return;
    if (--session_.lockDepth_ == 0)
        session_.lockOwner_.store(std::thread::id());
    session_.sessionMutex_.Unlock();
}

ILogger* Quillon::Logger()
{
    ILogger* logger = callBacks_.GetLogger();
    return logger != nullptr ? logger : KLogger::Instance();
}

int Quillon::RefuseSide()
{
    Logger()->LogFormat(LogLevel::Error, "The current project (type %d) does not take this setting.",
                        project_->GetProjectType());
    return Result::NotAllowedForBurner;
}

bool Quillon::IsReenteredFromCallback() const
{
    // Only the owner reads the two counts, and only while it holds the lock.
    return lockOwner_.load() == std::this_thread::get_id() && CallbackSlots::CallDepth() > callbacksAtLock_;
}

int Quillon::RefuseWhenReentered()
{
    if (!IsReenteredFromCallback())
        return 0;
    Logger()->Log(LogLevel::Normal,
                  KString("Error: not allowed from a callback of an operation that is still running."));
    return Result::NotAllowedWhileBurning;
}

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
            SessionGuard lock(*this);
            end = runningJobEnd_;
        }
        if (end)
            end->Wait();
        Shutdown();
    }
    deviceManager_.Shutdown();
    SessionGuard lock(*this);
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
    SessionGuard lock(*this);
    return phase_ != Phase::Uninitialised;
}

void Quillon::EnterPhase(Phase phase)
{
    phase_ = phase;
    callBacks_.SetOnlyJobOutcomes(phase == Phase::ShuttingDown);
}

int Quillon::Initialize(const KString& hostText, int interfaceMode, bool offerImageDevice)
{
    SessionGuard lock(*this);
    if (phase_ != Phase::Uninitialised)
        return Result::NotAllowed;
    return Translated([&]() -> int {
        hostString_ = hostText;
        EnterPhase(Phase::Initialised);
        ILogger* logger = Logger();
        logger->Log(LogLevel::Normal, KString("Initializing"));
        LogSystemInformation(logger);
        deviceManager_.Initialize(offerImageDevice, this);
        callBacks_.Start();
        SetASPI(interfaceMode);
        // The start of the log says what ran where: it stays when the log
        // drops its oldest lines.
        KLogger::Instance()->KeepLinesAtHead();
        return CreateProject(QLN_PROJECT_ISO, -1);
    });
}

int Quillon::Shutdown()
{
    // From a callback the dispatcher would wait for its own end, the job for
    // its own thread, and an operation of this thread would lose its session;
    // an MPEG analysis thread would go on using the event sink after it.
    if (CallbackSlots::CallDepth() > 0 || Projects::AnalyserThread::IsAnalysisThread()) {
        Logger()->Log(LogLevel::Normal, KString("Error: the session cannot be shut down from a callback."));
        return Result::NotAllowed;
    }
    {
        SessionGuard lock(*this);
        if (phase_ != Phase::Initialised)
            return Result::NotAllowed;
        // From here on the host hears only how the job ends, after at most
        // the callback it runs now.
        EnterPhase(Phase::ShuttingDown);
        Logger()->Log(LogLevel::Normal, KString("Shutting down"));
    }
    if (!EndRunningJob()) {
        SessionGuard lock(*this);
        EnterPhase(Phase::Initialised);
        Logger()->Log(LogLevel::Normal, KString("Error: the running job did not end; the session stays."));
        return Result::NotAllowedWhileBurning;
    }
    {
        SessionGuard lock(*this);
        ReplaceProject(nullptr);
        imageProject_.reset();
        discSessions_.Clear();
        // The stop of an audio grab's disc holds a recorder of this session.
        Projects::StopUnitThread::CallOffPending();
    }
    // The analyses the projects let go of may still report through the event
    // sink; they take no session lock on their way out.
    Projects::AnalyserThread::WaitForAll();
    // Outside the session lock: a callback in flight may be calling an export
    // that takes it, and both of these wait for that callback. The outcome
    // and end of the job ended above still reach the host.
    callBacks_.Stop(CallBacks::Leftovers::DeliverJobOutcomes);
    callBacks_.ResetCallbacks();
    SessionGuard lock(*this);
    EnterPhase(Phase::Uninitialised);
    return 0;
}

bool Quillon::EndRunningJob()
{
    std::shared_ptr<Projects::JobCompletion> end;
    {
        SessionGuard lock(*this);
        if (runningJob_.load() != nullptr && runningJobEnd_ == nullptr)
            return false;
        end = AbortRunningJob(false);
    }
    // The job takes the session lock in OnJobFinished: wait without it.
    return end == nullptr || end->WaitFor(jobEndWaitMs_.load());
}

std::shared_ptr<Projects::JobCompletion> Quillon::AbortRunningJob(bool discarding)
{
    Projects::IThreadedJob* job = runningJob_.load();
    // A job that has told its end may still be freeing its tasks and
    // recorder object (a grab's encoder among them): nothing they hold may
    // outlive the session.
    if (job == nullptr)
        return finishedJobEnd_;
    if (discarding)
        job->AbortDiscarding();
    else
        job->Abort();
    return runningJobEnd_;
}

bool Quillon::AbortJobAtExit(std::chrono::steady_clock::time_point until)
{
    SessionGuard lock(*this, until);
    if (lock.Held())
        AbortRunningJob(true);
    return lock.Held();
}

void Quillon::EndThreadsAtExit(std::chrono::steady_clock::time_point until)
{
    // The stop of an audio grab's disc has a lock of its own.
    Projects::StopUnitThread::CallOffPending();
    std::shared_ptr<Projects::JobCompletion> end;
    bool heldHere = false;  // the lock was held on this thread already
    {
        SessionGuard lock(*this, until);
        if (!lock.Held()) {
            Logger()->Log(LogLevel::Normal, KString("Error: a call on another thread holds the session at the exit; "
                                                    "the running job and analysis are not ended."));
            return;
        }
        heldHere = lockDepth_ > 1;
        end = AbortRunningJob(true);
        OnVideoCD([](Projects::VCDProjectBase& vcd) { return vcd.StopMpegAction(); });
    }
    if (heldHere || Projects::ThreadedJob::IsJobThread())
        return;
    if (end != nullptr && !end->WaitFor(MillisecondsUntil(until)))
        Logger()->Log(LogLevel::Normal, KString("Error: the running job did not end at the exit."));
    if (!Projects::AnalyserThread::WaitForAll(until))
        Logger()->Log(LogLevel::Normal, KString("Error: the analysis of an MPEG file did not end at the exit."));
}

int Quillon::GetErrorDeviceName(char* buffer, int length)
{
    SessionGuard lock(*this);
    if (buffer == nullptr || length <= 0)
        return Result::NotAllowed;
    CopyTextCut(buffer, static_cast<std::size_t>(length), lastErrorDeviceName_);
    lastErrorDeviceName_.Empty();
    return 0;
}

void Quillon::SetErrorDeviceName(DrvLib::MMDevice& recorder)
{
    SessionGuard lock(*this);
    lastErrorDeviceName_ = recorder.GetName();
}

void Quillon::OnRecorderFailed(Projects::IThreadedJob*, const KString& recorderName)
{
    SessionGuard lock(*this);
    lastErrorDeviceName_ = recorderName;
}

void Quillon::OnJobStarted(Projects::IThreadedJob*)
{
    // A barrier: the session method that started the job returns first.
    SessionGuard lock(*this);
}

void Quillon::OnJobFinished(Projects::IThreadedJob* job)
{
    SessionGuard lock(*this);
    if (runningJob_.load() == job) {
        runningJob_.store(nullptr);
        finishedJobEnd_ = std::move(runningJobEnd_);
    }
    imageProject_.reset();
    callBacks_.QueueJobDone();
}

int Quillon::StartJob(std::unique_ptr<DrvLib::MMDevice> recorder, std::unique_ptr<TaskList> list)
{
    SessionGuard lock(*this);
    if (phase_ == Phase::ShuttingDown)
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

DrvLib::MMDevice* Quillon::CreateImageDevice(const KString& path, bool writtenByJobs)
{
    const MediumType medium = project_ ? project_->GetImageMediumType() : MediumType(MediumType::kCDRW);
    return DrvLib::CreateProjectImageDevice(path, true, medium, &callBacks_,
                                            project_ ? project_->GetProjectType() : QLN_PROJECT_NONE, writtenByJobs);
}

int Quillon::CreateProject(int type, int session)
{
    return Locked([&]() -> int {
        if (IsBusy())
            return Refuse(Result::NotAllowedWhileBurning, "a job is running");
        // The factory logs an unknown type.
        std::unique_ptr<Projects::IProject> made = projectFactory_(type, &callBacks_);
        if (!made)
            return Result::BadParameter;
        if (const int code = CheckSessionCompatibility(*made, session, false))
            return code;
        if (const int code = made->ResetOptions())
            return Refuse(code,
                          KString::FromFormat("the new project (type %d) cannot take its default options: ", type) +
                                  callBacks_.ResultText(code));
        // The data projects that continue a disc take the session asked for.
        if (DrvLib::TraitsOfProject(type).importsSession) {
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
