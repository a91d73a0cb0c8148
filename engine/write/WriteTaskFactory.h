// CreateWriteTask: the track-at-once write task for the medium in the
// recorder.
#pragma once

#include <cstdint>

#include "engine/write/WriteParams.h"

class CallBacks;

namespace Projects {
class ICacher;
class ITask;
class PostBurnTasks;
}  // namespace Projects

// The task for medium code medium, owning the cacher and the post-burn list
// (may be null; CD tasks delete it unrun). Codes without a task give null;
// the cacher and the list are deleted then, and callers answer 182.
Projects::ITask* CreateWriteTask(std::uint8_t medium, Projects::ICacher* cacher, const Projects::WriteParams& params,
                                 CallBacks* sink, Projects::PostBurnTasks* postBurn);
