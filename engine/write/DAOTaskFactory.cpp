/*
 * Builds the write task for a disc-at-once burn from a ready cue sheet, prepared raw sessions or a
 * track list. The track-list path makes a cue sheet, moves the burn items into a cacher that keeps
 * them alive, and hands both to CreateDAOTask, which picks the task class by write method. The
 * cacher travels as a raw pointer and ends up owned by the returned task.
 */
#include "engine/write/DAOTaskFactory.h"

#include <memory>
#include <optional>

#include "engine/cache/DataProjectCacher.h"
#include "engine/write/SAOJob.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "records/OptionRecords.h"

namespace {

// Keeps the item list alive for the cacher that reads it.
struct OwnedItems {
    explicit OwnedItems(std::unique_ptr<BurnItemList> list) : items(std::move(list)) {}
    std::unique_ptr<BurnItemList> items;
};

// OwnedItems is the first base so that items is set before DataProjectCacher's constructor
// receives items.get(). Destruction runs the other way round, so the list outlives the cacher that
// reads it; swapping the bases would break both.
class TrackListCacher : private OwnedItems, public Projects::DataProjectCacher {
public:
    // leadInEnd: where the CD-Text that list's first item holds ends; none
    // without CD-Text.
    TrackListCacher(std::uint32_t cacheBytes, std::uint64_t totalBytes, std::optional<std::int32_t> leadInEnd,
                    std::unique_ptr<BurnItemList> list, CallBacks* sink)
        : OwnedItems(std::move(list)), DataProjectCacher(cacheBytes, totalBytes, items.get(), sink),
          leadInEnd_(leadInEnd)
    {
    }
    // The reader thread stops before the items go.
    ~TrackListCacher() override { Stop(); }

    bool Start(std::int32_t address) override
    {
        // With a CD-Text end of -150 and a start address of -1150, the lead-in counts as 1000
        // sectors of sub-channel bytes. Without CD-Text, or when the start is at or past its end,
        // the count stays as it was, initially 0.
        if (leadInEnd_ && *leadInEnd_ > address)
            leadInBytes_ = std::uint64_t{static_cast<std::uint32_t>(*leadInEnd_ - address)} *
                           DrvLib::CdSector::kSubchannelBytes;
        return DataProjectCacher::Start(address);
    }
    std::uint64_t GetLeadInBytes() override { return leadInBytes_; }

private:
    std::optional<std::int32_t> leadInEnd_;
    std::uint64_t leadInBytes_ = 0;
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
    // Keeps the order of the cue sheet, because RAWDAOTask later joins an MCN or ISRC entry with
    // the one directly after it.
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
        // The caller has already given the cacher away and no task will take it, so it is freed
        // before the throw.
        delete cacher;
        throw KException(Result::NotAllowed);
    }
}

Projects::ITask* CreateDAOTaskForTracks(Projects::CDTrackList& tracks, std::uint32_t cacheBytes,
                                        const Projects::WriteParams& params, CallBacks* sink, std::int32_t writeMethod)
{
    CueSheet sheet;
    Projects::BuildDiscAtOnceCueSheet(tracks, sheet);
    // The size and the CD-Text end are read before TakeDiscAtOnceItems strips the items from the
    // tracks.
    const std::uint64_t bytes = tracks.Bytes();
    const std::optional<std::int32_t> leadInEnd = tracks.CDTextLeadInEnd();
    auto* cacher = new TrackListCacher(cacheBytes, bytes, leadInEnd, Projects::TakeDiscAtOnceItems(tracks), sink);
    return CreateDAOTask(sheet, cacher, params, sink, writeMethod);
}
