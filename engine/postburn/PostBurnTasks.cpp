/*
 * Runs the held steps in turn on one device and folds their results into one.
 */
#include "engine/postburn/PostBurnTasks.h"

namespace Projects {

void PostBurnTasks::Add(IPostBurnTask* task)
{
    if (task != nullptr)
        tasks_.emplace_back(task);
}

bool PostBurnTasks::Run(DrvLib::MMDevice* device)
{
    bool ok = true;
    // The call stands left of &&, so an earlier failure does not skip it.
    for (const auto& task : tasks_)
        ok = task->Run(device) && ok;
    return ok;
}

}  // namespace Projects
