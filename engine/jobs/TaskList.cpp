/*
 * Owns a job's tasks and registers them for progress. Both adders use the same end of the list and
 * of the tracker, so phases follow run order.
 */
#include "engine/jobs/TaskList.h"

TaskList::TaskList(bool eject, bool verify, CallBacks* sink)
    : progress_(sink), ejectAfterJob_(eject), verifyAfterJob_(verify)
{
}

TaskList::TaskList(const JobFlags& flags, CallBacks* sink)
    : progress_(sink), ejectAfterJob_(flags.eject), verifyAfterJob_(flags.verify), testBurn_(flags.testBurn)
{
}

TaskList::~TaskList() { Clear(); }

void TaskList::AddTask(Projects::ITask* task)
{
    if (task == nullptr)
        return;
    // Owned before registration, so an exception there or in the insertion still frees the task.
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
    // Resetting to the pointer already held would delete the verifier and keep a dangling pointer.
    if (verifier != verifier_.get())
        verifier_.reset(verifier);
}

void TaskList::Clear()
{
    tasks_.clear();
    verifier_.reset();
}
