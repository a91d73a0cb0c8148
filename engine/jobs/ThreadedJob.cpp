#include "engine/jobs/ThreadedJob.h"

#include <iterator>
#include <sched.h>
#include <stdexcept>

#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

thread_local bool t_jobThread = false;

}  // namespace

ThreadedJob::ThreadedJob(IThreadedJobCallback* owner, std::unique_ptr<DrvLib::MMDevice> device,
                         std::unique_ptr<TaskList> list, CallBacks* sink)
    : sink_(sink), owner_(owner), list_(std::move(list)), device_(std::move(device))
{
    if (!list_->IsEmpty())
        currentTask_.store(list_->GetTasks().front().get());
}

ThreadedJob::~ThreadedJob()
{
    list_.reset();
    device_.reset();
    completion_->MarkDone();
}

int ThreadedJob::Start()
{
    KThreadAttr attributes;
    attributes.SetDetachState(1);
    attributes.SetSchedPolicy(0);
    attributes.SetSchedParam(sched_get_priority_max(SCHED_OTHER) - 5);
    SetAutoDelete(true);
    if (!KThread::Start(&attributes)) {
        SetAutoDelete(false);
        return Result::GeneralError;
    }
    return 0;
}

bool ThreadedJob::Abort()
{
    AbortWith(false);
    return false;
}

void ThreadedJob::AbortDiscarding() { AbortWith(true); }

void ThreadedJob::AbortWith(bool discarding)
{
    aborted_.store(true);
    if (ITask* task = currentTask_.load()) {
        if (discarding)
            task->AbortDiscarding();
        else
            task->Abort();
    } else if (pastLastTask_.load() && list_->GetVerifier() != nullptr) {
        list_->GetVerifier()->Abort();
    }
}

bool ThreadedJob::IsJobThread() { return t_jobThread; }

void ThreadedJob::Log(const KString& text)
{
    if (sink_ != nullptr && sink_->GetLogger() != nullptr)
        sink_->GetLogger()->Log(LogLevel::Normal, text);
}

KString ThreadedJob::FailureText(int error, const KString& taskCause)
{
    // The code's text (with the file the recorder could not create where the
    // text names one), and what failed the files the job writes where it is
    // known: "Write error: No space left on device".
    const KString text = sink_->ResultText(error, device_ != nullptr ? device_->GetUncreatedFile() : KString());
    KString cause = taskCause;
    if (cause.IsEmpty() && device_ != nullptr)
        cause = device_->GetWriteFailureCause();
    return cause.IsEmpty() ? text : text + ": " + cause;
}

void ThreadedJob::RunTasks(bool* changed, int* error, KString* failedRecorder, KString* cause)
{
    TaskList::Tasks& tasks = list_->GetTasks();
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        ITask* task = it->get();
        currentTask_.store(task);
        // An abort that came before this task was current (while the job
        // took its recorder, or while the previous task ended, which it may
        // have reached only): this one must not start.
        if (aborted_.load()) {
            *error = Result::AbortedByUser;
            break;
        }
        *error = task->Run(device_.get());
        if (task->HasChangedMedium())
            *changed = true;
        if (*error != 0) {
            *failedRecorder = task->GetFailedRecorderName();
            *cause = task->GetFailureCause();
            break;
        }
        if (aborted_.load() && std::next(it) != tasks.end()) {
            *error = Result::AbortedByUser;
            break;
        }
    }
}

void ThreadedJob::FinishChangedMedium()
{
    bool ok = true;
    IVerifier* verifier = list_->GetVerifier();
    if (!aborted_.load() && verify_.load() && verifier != nullptr && !list_->IsTestBurn())
        ok = verifier->Run(device_.get());
    device_->EndExclusiveUse(list_->GetEjectAfterJob());
    if (ok && list_->GetEjectAfterJob())
        device_->LoadMedium(true);
}

void ThreadedJob::Run()
{
    t_jobThread = true;
    int taken = 0;
    if (device_ != nullptr) {
        taken = device_->PrepareExclusiveUse();
        if (taken != 0)
            Log(KString::FromFormat("Exclusive use of the recorder refused (%d)", taken));
    }
    const bool exclusive = taken == 0;
    if (owner_ != nullptr)
        owner_->OnJobStarted(this);
    verify_.store(list_->GetVerifyAfterJob());

    bool changed = false;
    int error = 0;
    KString failedRecorder;
    KString cause;
    if (device_ == nullptr) {
        error = Result::GeneralError;
    } else if (!exclusive) {
        // Another program holds the drive: nothing may be sent to it.
        error = taken;
        failedRecorder = device_->GetName();
    } else {
        device_->LockMedium(true);
        RunTasks(&changed, &error, &failedRecorder, &cause);
    }
    currentTask_.store(nullptr);
    pastLastTask_.store(true);

    // What the recorder keeps in a file is complete before success is told.
    if (device_ != nullptr && exclusive && error == 0) {
        error = device_->CompleteWriting();
        if (error != 0) {
            Log(KString::FromFormat("The written data could not be completed (%d)", error));
            failedRecorder = device_->GetName();
        }
    }
    if (error != 0 && !failedRecorder.IsEmpty() && owner_ != nullptr)
        owner_->OnRecorderFailed(this, failedRecorder);

    // BurnDone is told once the job's files are as the host will find them:
    // those of a failed job removed and the image's lock let go, so that a
    // host acting on BurnDone (burning to the same path again, another
    // process) meets neither.
    const KString doneText = error != 0 ? FailureText(error, cause) : KString("");
    if (device_ != nullptr && exclusive) {
        device_->LockMedium(false);
        if (error != 0)
            device_->DiscardWriting();
    }
    if (sink_ != nullptr)
        sink_->QueueBurnDone(doneText);
    if (device_ != nullptr && exclusive && changed)
        FinishChangedMedium();
    device_.reset();
    if (owner_ != nullptr)
        owner_->OnJobFinished(this);
}

}  // namespace Projects

Projects::ThreadedJob* CreateThreadedJob(Projects::IThreadedJobCallback* owner, DrvLib::MMDevice* device,
                                         TaskList* list, CallBacks* sink)
{
    std::unique_ptr<DrvLib::MMDevice> ownedDevice(device);
    std::unique_ptr<TaskList> ownedList(list);
    if (list == nullptr)
        throw std::runtime_error("Null task list object");
    return new Projects::ThreadedJob(owner, std::move(ownedDevice), std::move(ownedList), sink);
}
