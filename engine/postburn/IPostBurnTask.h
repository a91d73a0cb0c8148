// IPostBurnTask: a step that a track-at-once write task runs after its data
// is written and before it closes the medium, only when the data was written
// without error. On overwritable media a new session is only a new file
// system behind the old one, so the places where readers look first (the
// first 32 sectors, the UDF anchors) are rewritten to point at it.
#pragma once

#include "devices/recorder/MediumType.h"

namespace DrvLib {
class MMDevice;
}

namespace Projects {

// The media these steps rewrite: those written in place (DVD-RAM, DVD-RW in
// restricted overwrite, DVD+RW, BD-RE).
inline bool IsOverwrittenInPlace(MediumType medium)
{
    return medium == MediumType::kDVDRAM || medium == MediumType::kDVDRWRestricted ||
           medium == MediumType::kDVDPlusRW || medium == MediumType::kBDRE;
}

class IPostBurnTask {
public:
    // True when every sector the step had to rewrite was read and written.
    virtual bool Run(DrvLib::MMDevice* device) = 0;
    virtual ~IPostBurnTask() = default;
};

}  // namespace Projects
