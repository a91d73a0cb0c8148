// The file names a DVD-Video VIDEO_TS folder holds (DVD Specifications for
// Read-Only Disc, Part 3: Video Specifications): VIDEO_TS.IFO, .VOB and
// .BUP, and VTS_nn_m.IFO, .VOB and .BUP of the title sets. Compared blind to
// case.
#pragma once

#include "foundation/KString.h"

namespace Projects {

// Exactly one of the names above (twelve characters, nothing behind the
// extension).
bool IsVideoTSName(const KString& name);

}  // namespace Projects
