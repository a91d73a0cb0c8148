#include "engine/write/DAOTaskFactory.h"

#include <memory>

#include "engine/cache/DataProjectCacher.h"
#include "engine/write/SAOJob.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "records/OptionRecords.h"

namespace {

// Keeps the item list alive for the cacher that reads it.
struct OwnedItems {
    explicit OwnedItems(std::unique_ptr<BurnItemList> list) : items(std::move(list)) {}
    std::unique_ptr<BurnItemList> items;
};

class TrackListCacher : private OwnedItems, public Projects::DataProjectCacher {
public:
    TrackListCacher(std::uint32_t cacheBytes, std::uint64_t totalBytes, std::unique_ptr<BurnItemList> list,
                    CallBacks* sink)
        : OwnedItems(std::move(list)), DataProjectCacher(cacheBytes, totalBytes, items.get(), sink)
    {
    }
    // The reader thread stops before the items go.
    ~TrackListCacher() override { Stop(); }
};

}  // namespace

Projects::ITask* CreateSAOJob(const CueSheet& sheet, Projects::ICacher* cacher, const Projects::WriteParams& params,
                              CallBacks* sink)
{
    return new Projects::SAOJob(sheet, cacher, params, sink);
}

Projects::ITask* CreateRAWDAOTask(std::vector<Projects::RAWDAOTask::Session> sessions, Projects::ICacher* cacher,
                                  const Projects::WriteParams& params, CallBacks* sink)
{
    return new Projects::RAWDAOTask(std::move(sessions), cacher, params, sink);
}

Projects::ITask* CreateRAWDAOTaskFromCueSheet(const CueSheet& sheet, Projects::ICacher* cacher,
                                              const Projects::WriteParams& params, CallBacks* sink)
{
    Projects::RAWDAOTask::Session session;
    for (int i = 0; i < sheet.GetCount(); ++i)
        session.push_back(Projects::RAWDAOTask::EntryFromCueSheet(*sheet.GetEntry(i)));
    return CreateRAWDAOTask({std::move(session)}, cacher, params, sink);
}

Projects::ITask* CreateDAOTask(const CueSheet& sheet, Projects::ICacher* cacher, const Projects::WriteParams& params,
                               CallBacks* sink, std::int32_t writeMethod)
{
    switch (writeMethod) {
    case QLN_WRITE_DAO:
        return CreateSAOJob(sheet, cacher, params, sink);
    case QLN_WRITE_DAO96:
        return CreateRAWDAOTaskFromCueSheet(sheet, cacher, params, sink);
    default:
        delete cacher;
        throw KException(Result::NotAllowed);
    }
}

Projects::ITask* CreateDAOTaskForTracks(Projects::CDTrackList& tracks, std::uint32_t cacheBytes,
                                        const Projects::WriteParams& params, CallBacks* sink, std::int32_t writeMethod)
{
    CueSheet sheet;
    Projects::BuildDiscAtOnceCueSheet(tracks, sheet);
    const std::uint64_t bytes = tracks.Bytes();
    auto* cacher = new TrackListCacher(cacheBytes, bytes, Projects::TakeDiscAtOnceItems(tracks), sink);
    return CreateDAOTask(sheet, cacher, params, sink, writeMethod);
}
