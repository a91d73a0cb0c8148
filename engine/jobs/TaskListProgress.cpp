#include "engine/jobs/TaskListProgress.h"

#include "engine/jobs/ITask.h"
#include "events/sink/CallBacks.h"

void TaskListProgress::Init(CallBacks* sink)
{
    sink_ = sink;
    index_ = 0;
    phases_.clear();
    total_ = 0;
    doneTotal_ = 0;
}

bool TaskListProgress::Register(Projects::ITask* task, std::uint64_t* size)
{
    auto* phaseTask = dynamic_cast<Projects::IProgressPhaseTask*>(task);
    if (phaseTask == nullptr)
        return false;
    phaseTask->SetTaskListProgress(this);
    *size = phaseTask->GetSize();
    total_ += *size;
    return true;
}

void TaskListProgress::Append(Projects::ITask* task)
{
    std::uint64_t size = 0;
    if (Register(task, &size))
        phases_.push_back({size, false});
}

void TaskListProgress::Prepend(Projects::ITask* task)
{
    std::uint64_t size = 0;
    if (Register(task, &size))
        phases_.push_front({size, false});
}

void TaskListProgress::PhaseDone(Projects::ITask*)
{
    if (!HasCurrentPhase())
        return;
    if (IsLastPhase() && sink_ != nullptr)
        sink_->QueueFinalize();
    Phase& phase = phases_[index_];
    if (!phase.done) {
        phase.done = true;
        doneTotal_ += phase.size;
    }
}

void TaskListProgress::Report(float progress, float driveFill, float cacheFill, double bytes, double, Projects::ITask*)
{
    if (!HasCurrentPhase() || sink_ == nullptr)
        return;
    const double reached = static_cast<double>(doneTotal_) + bytes;
    if (!phases_[index_].done && total_ != 0)
        progress = static_cast<float>(reached / static_cast<double>(total_));
    else if (!IsLastPhase())
        return;
    sink_->OnProcess(progress, driveFill, cacheFill, reached, static_cast<double>(total_));
}
