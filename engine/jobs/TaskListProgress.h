// TaskListProgress: the progress of a whole job. Every write task of a task
// list is one phase, weighted by the bytes it will write; the tracker turns a
// write task's own progress into the job's progress for the Process event.
// Tasks that are not progress phases (erase, post-burn steps) get no weight.
//
// A phase whose task closes a track, session or disc after its data gives
// that closing a share of its weight: the data fills the phase's part of the
// job up to (1 - share), the closing fraction the rest. The job's progress
// never goes back: a report below the last one repeats the last one.
//
// Used on the job thread only (filled before the job starts); the event sink
// takes its own lock.
#pragma once

#include <cstdint>
#include <deque>

class CallBacks;

namespace Projects {
class ITask;
}

class TaskListProgress {
public:
    explicit TaskListProgress(CallBacks* sink = nullptr) { Init(sink); }

    // Stores the sink and forgets every phase, the index and both totals.
    void Init(CallBacks* sink);

    // When task is a progress phase (Projects::IProgressPhaseTask), hands it
    // this tracker and adds a phase of its size at the end (Append) or in
    // front (Prepend). Other tasks are ignored.
    void Append(Projects::ITask* task);
    void Prepend(Projects::ITask* task);

    // Moves on to the next phase (a write task at the end of its Run).
    void NextPhase() { ++index_; }
    // The current phase's data is written and its closing begins: queues
    // Finalize before the last phase is marked done.
    void PhaseDone(Projects::ITask* task);
    // The share (0 to 1) of the current phase's weight that its closing
    // takes; 0 until set.
    void SetClosingShare(float share);
    // Reports the current phase's progress as the job's progress: while its
    // data is written (done total + bytes x (1 - share)) / total; once the
    // phase is done, progress is the fraction of its closing. Without a total
    // the progress passes through. The bytes reported are done total + bytes,
    // bytes at most the phase's size. phaseSize and task are not used.
    void Report(float progress, float driveFill, float cacheFill, double bytes, double phaseSize,
                Projects::ITask* task);

    int GetPhaseIndex() const { return index_; }
    std::size_t GetPhaseCount() const { return phases_.size(); }
    std::uint64_t GetTotal() const { return total_; }
    std::uint64_t GetDoneTotal() const { return doneTotal_; }

private:
    struct Phase {
        std::uint64_t size;
        bool done;
        float closingShare;
    };

    bool Register(Projects::ITask* task, std::uint64_t* size);
    bool IsLastPhase() const { return !phases_.empty() && index_ == static_cast<int>(phases_.size()) - 1; }
    bool HasCurrentPhase() const { return index_ >= 0 && index_ < static_cast<int>(phases_.size()); }

    CallBacks* sink_ = nullptr;
    int index_ = 0;
    std::deque<Phase> phases_;
    std::uint64_t total_ = 0;
    std::uint64_t doneTotal_ = 0;
    float reported_ = 0.0f;  // the highest progress reported
};
