// IThreadedJob: a job that runs a task list on a thread of its own.
// IThreadedJobCallback: the job's owner (the session), told on the job thread
// when the job has started and when it has finished.
#pragma once

#include "foundation/KString.h"

namespace Projects {

class IThreadedJob {
public:
    virtual ~IThreadedJob() = default;
    // Starts the job's thread and returns at once: 0, or
    // Result::GeneralError (4) when the thread could not be started (the
    // caller then still owns the job).
    virtual int Start() = 0;
    // Asks the job to stop soon; answers false. From any thread.
    virtual bool Abort() = 0;
    // Abort for a process that exits: the job also removes what an abort
    // keeps otherwise (ITask::AbortDiscarding).
    virtual void AbortDiscarding() = 0;
    // Whether the written data is verified after the last task.
    virtual void SetVerify(bool verify) = 0;
    virtual bool GetVerify() = 0;
};

class IThreadedJobCallback {
public:
    // Called on the job thread before the first task runs.
    virtual void OnJobStarted(IThreadedJob* job) = 0;
    // Called on the job thread when the job has done everything but free
    // itself; the owner must forget the job here.
    virtual void OnJobFinished(IThreadedJob* job) = 0;
    // Called on the job thread, before BurnDone is queued, when the job
    // failed because of one recorder: its name (the failed member of a
    // multi-recorder set).
    virtual void OnRecorderFailed(IThreadedJob* job, const KString& recorderName)
    {
        (void)job;
        (void)recorderName;
    }

protected:
    ~IThreadedJobCallback() = default;
};

}  // namespace Projects
