/*
 * Turns a medium code into a newly allocated write task: MediumType reduces the code to a kind,
 * kTasks pairs that kind with an instance of Make, and Make constructs the task class.
 */
#include "engine/write/WriteTaskFactory.h"

#include "devices/recorder/MediumType.h"
#include "engine/write/BDTAOTasks.h"
#include "engine/write/CDTAOTask.h"
#include "engine/write/DVDMinusTasks.h"
#include "engine/write/DVDPlusTasks.h"

namespace {

using Projects::ICacher;
using Projects::ITask;
using Projects::PostBurnTasks;
using Projects::WriteParams;
using Kind = MediumType::WriteTask;

// A constructor has no address, so each instance of this template gives kTasks a plain function to
// point to; Task must accept these four arguments and convert to ITask.
template <class Task>
ITask* Make(ICacher* cacher, const WriteParams& params, CallBacks* sink, PostBurnTasks* postBurn)
{
    return new Task(cacher, params, sink, postBurn);
}

// The task class of each kind the medium traits name.
const struct {
    Kind kind;
    ITask* (*make)(ICacher*, const WriteParams&, CallBacks*, PostBurnTasks*);
} kTasks[] = {
        {Kind::CD, &Make<Projects::CDTAOTask>},
        {Kind::DVDMinusR, &Make<Projects::DVDRMinusTask>},
        {Kind::DVDMinusRDL, &Make<Projects::DVDRMinusDLTask>},
        {Kind::DVDRAM, &Make<Projects::DVDRAMTask>},
        {Kind::DVDMinusRW, &Make<Projects::DVDRWMinusTask>},
        {Kind::DVDPlusR, &Make<Projects::DVDRPlusTask>},
        {Kind::DVDPlusRW, &Make<Projects::DVDRWPlusTask>},
        {Kind::BDR, &Make<Projects::BDRTask>},
        {Kind::BDRE, &Make<Projects::BDRETask>},
};

}  // namespace

Projects::ITask* CreateWriteTask(std::uint8_t medium, Projects::ICacher* cacher, const Projects::WriteParams& params,
                                 CallBacks* sink, Projects::PostBurnTasks* postBurn)
{
    const Kind kind = MediumType(medium).GetWriteTask();
    for (const auto& task : kTasks) {
        if (task.kind == kind)
            return task.make(cacher, params, sink, postBurn);
    }
    // Reached only when no row matched, so no task has taken these two over; deleting a null
    // postBurn does nothing.
    delete cacher;
    delete postBurn;
    return nullptr;
}
