#include "engine/jobs/TaskList.h"

#include "records/OptionRecords.h"

TaskList::TaskList(bool eject, bool verify, CallBacks* sink)
    : progress_(sink), ejectAfterJob_(eject), verifyAfterJob_(verify)
{
}

TaskList::TaskList(const ProjectOptions& options, CallBacks* sink)
    : progress_(sink), ejectAfterJob_(options.EjectAfterBurn != 0), verifyAfterJob_(options.VerifyAfterBurn != 0),
      testBurn_(options.TestBurn != 0)
{
}

TaskList::~TaskList() { Clear(); }

void TaskList::AddTask(Projects::ITask* task)
{
    if (task == nullptr)
        return;
    std::unique_ptr<Projects::ITask> owned(task);
    progress_.Append(task);
    tasks_.push_back(std::move(owned));
}

void TaskList::AddTaskFront(Projects::ITask* task)
{
    if (task == nullptr)
        return;
    std::unique_ptr<Projects::ITask> owned(task);
    progress_.Prepend(task);
    tasks_.push_front(std::move(owned));
}

void TaskList::SetVerifier(Projects::IVerifier* verifier)
{
    if (verifier != verifier_.get())
        verifier_.reset(verifier);
}

void TaskList::Clear()
{
    tasks_.clear();
    verifier_.reset();
}
