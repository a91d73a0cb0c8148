// ITask: one step of a job (write, erase, verify a file, save a track ...).
// A TaskList holds the steps of one job in run order; a ThreadedJob runs them
// once, on its own thread, against the one recorder it owns.
//
// IVerifier: the check of the written data that a job runs after its last
// task (the data verifier).
#pragma once

#include <cstdint>

#include "foundation/KString.h"
#include "foundation/NonCopyableMix.h"

namespace DrvLib {
class MMDevice;
}

class TaskListProgress;

namespace Projects {

class ITask : public NonCopyableMix {
public:
    virtual ~ITask() = default;
    // Runs the step against the recorder: 0 on success, else a result code.
    // Every failure comes back through the result; Run does not throw.
    virtual int Run(DrvLib::MMDevice* device) = 0;
    // True once the step has begun to change the medium (a write task once it
    // started writing; an erase task always). Asked also after a failed Run.
    virtual bool HasChangedMedium() = 0;
    // Bytes the step will write: the weight of its progress phase.
    virtual std::uint64_t GetSize() = 0;
    // Asks a running step to stop soon. Called from another thread at any
    // time while Run runs (and possibly just after it returned).
    virtual void Abort() = 0;
    // Abort for a process that exits: the step also removes what an abort
    // keeps otherwise (a saved track, a grabbed file, the files and folders
    // an import made), since nobody is told any more that it is partial.
    virtual void AbortDiscarding() { Abort(); }
    // After a failed Run: the name of the recorder whose refusal failed the
    // step (the member of a multi-recorder set that failed), empty when the
    // failure lay elsewhere (an abort, unreadable source data).
    virtual KString GetFailedRecorderName() { return KString(); }
    // After a failed Run: the system's text of the error that failed a file
    // the step writes itself ("No space left on device"), empty when no such
    // file failed it.
    virtual KString GetFailureCause() { return KString(); }
};

// A task that is one phase of its list's progress (the write tasks): the list
// hands it the tracker when the task is added, weighted by GetSize. The task
// then reports through TaskListProgress::Report, calls PhaseDone when its data
// is written and NextPhase at the end of its Run.
class IProgressPhaseTask : public ITask {
public:
    virtual void SetTaskListProgress(TaskListProgress* progress) = 0;
};

class IVerifier : public NonCopyableMix {
public:
    virtual ~IVerifier() = default;
    // True when the written data is verified. Reports its own events.
    virtual bool Run(DrvLib::MMDevice* device) = 0;
    // Asks a running verification to stop soon; from another thread.
    virtual void Abort() = 0;
};

}  // namespace Projects
