#include "engine/write/WriteTaskFactory.h"

#include "engine/write/BDTAOTasks.h"
#include "engine/write/CDTAOTask.h"
#include "engine/write/DVDMinusTasks.h"
#include "engine/write/DVDPlusTasks.h"

Projects::ITask* CreateWriteTask(std::uint8_t medium, Projects::ICacher* cacher, const Projects::WriteParams& params,
                                 CallBacks* sink, Projects::PostBurnTasks* postBurn)
{
    using namespace Projects;
    switch (medium) {
    case MediumType::kCDR:
    case MediumType::kCDRW:
        return new CDTAOTask(cacher, params, sink, postBurn);
    case MediumType::kDVDR:
        return new DVDRMinusTask(cacher, params, sink, postBurn);
    case MediumType::kDVDRAM:
        return new DVDRAMTask(cacher, params, sink, postBurn);
    case MediumType::kDVDRWRestricted:
    case MediumType::kDVDRWSequential:
        return new DVDRWMinusTask(cacher, params, sink, postBurn);
    case MediumType::kDVDPlusRW:
    case MediumType::kDVDPlusRWDL:
        return new DVDRWPlusTask(cacher, params, sink, postBurn);
    case MediumType::kDVDPlusR:
    case MediumType::kDVDPlusRDL:
        return new DVDRPlusTask(cacher, params, sink, postBurn);
    case MediumType::kDVDRDL:
        return new DVDRMinusDLTask(cacher, params, sink, postBurn);
    case MediumType::kBDR:
        return new BDRTask(cacher, params, sink, postBurn);
    case MediumType::kBDRE:
        return new BDRETask(cacher, params, sink, postBurn);
    default:
        delete cacher;
        delete postBurn;
        return nullptr;
    }
}
