// ParseUDFSession: the UDF file system of one recorded session read back
// into a FileSys tree, for browsing, file extraction, verification and the
// multisession import of the UDF projects: file nodes carry their
// AllocAttributes (absolute sectors, embedded data), directories their
// AllocAttributes and DirectoryAllocAttr, and the root the volume's
// UDFSessionInfo. Reads every revision from 1.02 to 2.60 and every partition
// kind (physical, sparable, virtual, metadata).
#pragma once

#include <memory>

#include "filesystems/tree/FSObject.h"
#include "filesystems/udfread/UDFReadBudget.h"

namespace DrvLib {
class MMDevice;
}

namespace FileSys::UDFLib {

// track: the track whose session is read (-1 the last). The root, or null when
// the track holds no readable UDF volume or the volume asks for more work than
// the budget allows (the default budget when null). Throws KException
// Result::InvalidSessionNumber (28) for a track number outside the disc, the
// drive's code when the track's information cannot be read, and
// Result::SenseTheDiscsAreNotIdentical (457) when the recorders of a
// multi-recorder set hold different discs.
//
// readResult (when not null) tells whether the tree is whole:
// Result::Success; the drive's code when a directory or file entry of the
// volume (its root's included) could not be read, the tree (if any) holding
// the rest; Result::ImportSessionError when the budget ran out (no tree).
std::unique_ptr<Directory> ParseUDFSession(DrvLib::MMDevice* device, int track, UDFReadBudget* budget = nullptr,
                                           int* readResult = nullptr);

}  // namespace FileSys::UDFLib
