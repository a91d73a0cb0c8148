#include "filesystems/udfread/UDFSessionParser.h"

#include "filesystems/udfread/UDFTreeReader.h"
#include "filesystems/udfread/UDFVolume.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

std::unique_ptr<Directory> ParseUDFSession(DrvLib::MMDevice* device, int track, UDFReadBudget* budget)
{
    if (device == nullptr)
        throw KException(Result::BadParameter);
    UDFReadBudget ownBudget;
    UDFVolume volume(*device, budget != nullptr ? *budget : ownBudget);
    volume.OpenTrack(track);
    UDFTreeReader tree(volume);
    if (!volume.ReadVolumeStructures() || !tree.ReadFileSet()) {
        KLogLevel(2, "UDF: no readable volume in the track from sector %u", volume.TrackStart());
        return nullptr;
    }
    volume.ReadIntegritySequence();
    std::unique_ptr<Directory> root = tree.ReadTree();
    if (root == nullptr) {
        KLogLevel(1, "UDF: the root directory of the volume from sector %u cannot be read", volume.TrackStart());
        return nullptr;
    }
    tree.AttachSessionInfo(*root);
    return root;
}

}  // namespace FileSys::UDFLib
