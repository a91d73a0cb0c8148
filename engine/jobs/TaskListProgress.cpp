/*
 * Turns one write task's progress into the whole job's, weighted by bytes. Phases are registered
 * first; during the run index_ selects the current one. PhaseDone adds its size to doneTotal_,
 * which switches Report from counting bytes to counting the closing fraction. Once the index
 * passes the last phase, reports are dropped.
 */
#include "engine/jobs/TaskListProgress.h"

#include <algorithm>

#include "engine/jobs/ITask.h"
#include "events/sink/CallBacks.h"

void TaskListProgress::Init(CallBacks* sink)
{
    sink_ = sink;
    index_ = 0;
    phases_.clear();
    total_ = 0;
    doneTotal_ = 0;
    reported_ = 0.0f;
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
        phases_.push_back({size, false, 0.0f});
}

void TaskListProgress::Prepend(Projects::ITask* task)
{
    std::uint64_t size = 0;
    if (Register(task, &size))
        phases_.push_front({size, false, 0.0f});
}

void TaskListProgress::PhaseDone(Projects::ITask*)
{
    if (!HasCurrentPhase())
        return;
    if (IsLastPhase() && sink_ != nullptr)
        sink_->QueueFinalize();
    Phase& phase = phases_[index_];
    // The flag keeps a repeated call from adding the size twice.
    if (!phase.done) {
        phase.done = true;
        doneTotal_ += phase.size;
    }
}

namespace {

// NaN fails the first comparison and becomes 0.
double Fraction(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0) : 0.0; }

}  // namespace

void TaskListProgress::SetClosingShare(float share)
{
    if (HasCurrentPhase())
        phases_[index_].closingShare = static_cast<float>(Fraction(share));
}

void TaskListProgress::Report(float progress, float driveFill, float cacheFill, double bytes, double, Projects::ITask*)
{
    if (!HasCurrentPhase() || sink_ == nullptr)
        return;
    const Phase& phase = phases_[index_];
    // A phase's bytes never pass its size, nor the total the job's.
    if (!phase.done)
        bytes = std::min(bytes, static_cast<double>(phase.size));
    const double reached = static_cast<double>(doneTotal_) + bytes;
    if (total_ != 0) {
        const double total = static_cast<double>(total_);
        const double closing = static_cast<double>(phase.size) * phase.closingShare;
        // Example: total 1000, done 400, phase size 600, share 0.1. At 300 bytes the result is
        // (400 + 270) / 1000 = 0.67, and at 600 bytes 0.94. After PhaseDone, doneTotal_ is 1000
        // and closing is 60, so fraction 0 continues at 0.94, 0.5 gives 0.97 and 1 gives 1.
        if (!phase.done)
            progress =
                    static_cast<float>((static_cast<double>(doneTotal_) + bytes * (1.0 - phase.closingShare)) / total);
        else
            progress = static_cast<float>((static_cast<double>(doneTotal_) - closing * (1.0 - Fraction(progress))) /
                                          total);
    }
    if (!(progress >= reported_))  // also for NaN
        progress = reported_;
    reported_ = progress;
    sink_->OnProcess(progress, driveFill, cacheFill, reached, static_cast<double>(total_));
}
