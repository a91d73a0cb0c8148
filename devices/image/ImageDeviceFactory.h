// The factories that choose an image recorder for a target path, a medium
// type and a project. The caller owns the result and deletes it through
// MMDevice.
#pragma once

#include "devices/recorder/MMDevice.h"
#include "devices/recorder/MediumType.h"
#include "foundation/KString.h"

class CallBacks;
namespace Projects {
class IProject;
}

namespace DrvLib {

// A path that names an existing file gives the read-only image-file drive
// over it (VDImageDevice; its KException passes on when the file is no
// image it reads). Otherwise a recorder for the medium type: CD media give a
// CDImageDevice, DVD media a DVDImageDevice, BD-RE a BDREImageDevice. Null,
// with a log line through the sink's logger, when no class fits.
MMDevice* CreateImageDevice(const KString& path, bool freshImage, MediumType medium, CallBacks* sink);

// The project's type chooses first where it needs a recorder of its own;
// every other project, and no project, goes to CreateImageDevice.
MMDevice* CreateProjectImageDevice(const KString& path, bool freshImage, MediumType medium, CallBacks* sink,
                                   Projects::IProject* project);

}  // namespace DrvLib
