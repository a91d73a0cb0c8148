// TaskList: the steps of one job in run order, the verifier that may follow
// them, the job's progress tracker and three flags. The list owns its tasks
// and its verifier. It is filled before the job starts and not changed while
// the job runs.
//
// The recorder layer reads only the eject flag (GetEjectAfterJob, inline so
// that it needs nothing else of the burn engine).
#pragma once

#include <cstddef>
#include <list>
#include <memory>

#include "engine/jobs/ITask.h"
#include "engine/jobs/JobFlags.h"
#include "engine/jobs/TaskListProgress.h"
#include "foundation/NonCopyableMix.h"

class CallBacks;

class TaskList : public NonCopyableMix {
public:
    using Tasks = std::list<std::unique_ptr<Projects::ITask>>;

    // An empty list without verifier; not a test burn.
    TaskList(bool eject, bool verify, CallBacks* sink);
    // An empty list without verifier, with the flags the project chose.
    TaskList(const JobFlags& flags, CallBacks* sink);
    ~TaskList();

    // Take the task over (null is ignored) and register it with the tracker
    // first: at the end of the list, or in front of the first task.
    void AddTask(Projects::ITask* task);
    void AddTaskFront(Projects::ITask* task);
    // Takes the verifier over; deletes the one held before when it differs.
    void SetVerifier(Projects::IVerifier* verifier);
    // Deletes every task and the verifier.
    void Clear();

    Tasks& GetTasks() { return tasks_; }
    std::size_t GetTaskCount() const { return tasks_.size(); }
    bool IsEmpty() const { return tasks_.empty(); }
    Projects::IVerifier* GetVerifier() const { return verifier_.get(); }
    TaskListProgress& GetProgress() { return progress_; }

    bool GetEjectAfterJob() const { return ejectAfterJob_; }
    bool GetVerifyAfterJob() const { return verifyAfterJob_; }
    bool IsTestBurn() const { return testBurn_; }
    void SetEjectAfterJob(bool eject) { ejectAfterJob_ = eject; }
    void SetVerifyAfterJob(bool verify) { verifyAfterJob_ = verify; }
    void SetTestBurn(bool testBurn) { testBurn_ = testBurn; }

private:
    Tasks tasks_;
    std::unique_ptr<Projects::IVerifier> verifier_;
    TaskListProgress progress_;
    bool ejectAfterJob_;
    bool verifyAfterJob_;
    bool testBurn_ = false;
};
