// ThreadedJob: runs a task list once, in order, on a detached thread of its
// own against one recorder that it owns and uses exclusively:
//   exclusive use, OnJobStarted, tray locked, the tasks until one fails or the
//   job is aborted, OnRecorderFailed when the failure lies with the recorder
//   (the failing task names it; a refused exclusive use names the job's
//   recorder), tray unlocked, a failed job's clean-up (the recorder's
//   DiscardWriting: the files it made removed, its image let go), then
//   BurnDone with the first error's text (and the cause of a failed write
//   where the recorder names one); when a task changed the medium:
//   verification (when asked, not aborted and not a test burn), end of
//   exclusive use and eject as the list says; the recorder object deleted,
//   OnJobFinished, and the job deletes itself with its list.
//
// The owner must not delete a started job and forgets it in OnJobFinished. An
// owner that has to wait for the job's end (shutdown) takes GetCompletion
// before Start and waits on it without holding a lock that OnJobFinished
// takes.
//
// Threads: Abort, SetVerify and GetVerify come from the host's thread; the
// flags and the task being run are atomics.
#pragma once

#include <atomic>
#include <memory>

#include "devices/recorder/MMDevice.h"
#include "engine/jobs/IThreadedJob.h"
#include "engine/jobs/JobCompletion.h"
#include "engine/jobs/TaskList.h"
#include "foundation/KThread.h"

class CallBacks;

namespace Projects {

class ThreadedJob : public IThreadedJob, public KThread {
public:
    // Owns the recorder and the list (list not null).
    ThreadedJob(IThreadedJobCallback* owner, std::unique_ptr<DrvLib::MMDevice> device, std::unique_ptr<TaskList> list,
                CallBacks* sink);
    // Deletes the list (tasks and verifier) and a recorder not yet deleted,
    // then marks the completion done.
    ~ThreadedJob() override;

    int Start() override;
    bool Abort() override;
    void AbortDiscarding() override;
    // True on the thread of a job.
    static bool IsJobThread();
    void SetVerify(bool verify) override { verify_.store(verify); }
    bool GetVerify() override { return verify_.load(); }

    // The completion shared with the owner; take it before Start.
    std::shared_ptr<JobCompletion> GetCompletion() const { return completion_; }

protected:
    void Run() override;

private:
    // Abort and AbortDiscarding: the task that runs now is told once (as
    // discarding says), the verifier when the tasks are past.
    void AbortWith(bool discarding);
    // Runs the tasks in order; the first non-zero result into *error, the
    // recorder the failing task names into *failedRecorder and the cause it
    // names (a file of its own that failed) into *cause.
    void RunTasks(bool* changed, int* error, KString* failedRecorder, KString* cause);
    // Verification, end of exclusive use and eject after a medium change.
    void FinishChangedMedium();
    // BurnDone's text of error: the code's text (naming the file the recorder
    // could not create, where the text names a file), then ": " and the cause:
    // taskCause (a file the failing task writes itself), else the cause of
    // a failed write of the recorder's (its image or side file) when it
    // names one.
    KString FailureText(int error, const KString& taskCause);
    void Log(const KString& text);

    std::atomic<bool> aborted_{false};
    std::atomic<bool> verify_{true};
    CallBacks* sink_;
    IThreadedJobCallback* owner_;
    std::unique_ptr<TaskList> list_;
    // The task being run (the first one before the job runs); null once the
    // loop has passed the last task, when an abort goes to the verifier.
    std::atomic<ITask*> currentTask_{nullptr};
    std::atomic<bool> pastLastTask_{false};
    std::unique_ptr<DrvLib::MMDevice> device_;
    std::shared_ptr<JobCompletion> completion_ = std::make_shared<JobCompletion>();
};

}  // namespace Projects

// A new job over the recorder and the list, whose ownership passes to the job
// at once (both are deleted when the job cannot be made). A null list throws
// std::runtime_error "Null task list object".
Projects::ThreadedJob* CreateThreadedJob(Projects::IThreadedJobCallback* owner, DrvLib::MMDevice* device,
                                         TaskList* list, CallBacks* sink);
