// The disc-at-once write tasks: session at once (write method 1, "DAO") and
// raw with 96 bytes of sub-channel (write method 2, "DAO96").
#pragma once

#include <cstdint>
#include <vector>

#include "devices/cd/CueSheet.h"
#include "engine/write/CDTrackList.h"
#include "engine/write/RAWDAOTask.h"
#include "engine/write/WriteParams.h"

class CallBacks;

namespace Projects {
class ICacher;
class ITask;
}  // namespace Projects

// The task for the write method over a cue sheet, owning the cacher. Any other
// method deletes the cacher and throws KException Result::NotAllowed (1).
Projects::ITask* CreateDAOTask(const CueSheet& sheet, Projects::ICacher* cacher, const Projects::WriteParams& params,
                               CallBacks* sink, std::int32_t writeMethod);
Projects::ITask* CreateSAOJob(const CueSheet& sheet, Projects::ICacher* cacher, const Projects::WriteParams& params,
                              CallBacks* sink);
// Raw writing of prepared sessions, and of one session made from a cue sheet.
Projects::ITask* CreateRAWDAOTask(std::vector<Projects::RAWDAOTask::Session> sessions, Projects::ICacher* cacher,
                                  const Projects::WriteParams& params, CallBacks* sink);
Projects::ITask* CreateRAWDAOTaskFromCueSheet(const CueSheet& sheet, Projects::ICacher* cacher,
                                              const Projects::WriteParams& params, CallBacks* sink);

// The task for the write method over a track list: the cue sheet and the
// items are made from the list (its tracks keep no items), and the task's
// cacher of cacheBytes owns the items. Throws KException as
// BuildDiscAtOnceCueSheet and CreateDAOTask do.
Projects::ITask* CreateDAOTaskForTracks(Projects::CDTrackList& tracks, std::uint32_t cacheBytes,
                                        const Projects::WriteParams& params, CallBacks* sink, std::int32_t writeMethod);
