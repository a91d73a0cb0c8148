// Reading the CD-Text of the disc in a recorder: READ TOC format 5
// (MMC READ TOC/PMA/ATIP), block 0 decoded into one CDTextTrackInfo per element
// (element 0 the disc, element i track i).
#pragma once

#include <vector>

#include "devices/cd/CDTextTrackInfo.h"

namespace DrvLib {
class MMDevice;
}

// 0 with out filled; 0 with out unchanged when the disc reports no CD-Text;
// the sense-derived code when READ TOC fails; Result::CDTextNotFound (176)
// when the packs do not form a complete block 0; Result::BadParameter (2) for
// a null device.
int ReadDiscCDText(DrvLib::MMDevice* device, std::vector<CDTextTrackInfo>& out);
