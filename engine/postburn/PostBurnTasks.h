// PostBurnTasks: an owning list of post-burn steps, itself one step, run in
// the order they were added.
#pragma once

#include <memory>
#include <vector>

#include "engine/postburn/IPostBurnTask.h"

namespace Projects {

class PostBurnTasks : public IPostBurnTask {
public:
    // Appends the step and takes it over; null is ignored.
    void Add(IPostBurnTask* task);
    // Runs every step, also after one failed; true when all succeeded.
    bool Run(DrvLib::MMDevice* device) override;
    std::size_t GetCount() const { return tasks_.size(); }

private:
    std::vector<std::unique_ptr<IPostBurnTask>> tasks_;
};

}  // namespace Projects
