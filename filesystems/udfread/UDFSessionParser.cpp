/*
 * Runs the volume reader and the tree reader in the order they depend on each other. The session
 * values are attached last, because they draw on what the walk through the tree gathered, such as
 * the highest unique ID.
 */
#include "filesystems/udfread/UDFSessionParser.h"

#include "filesystems/udfread/UDFTreeReader.h"
#include "filesystems/udfread/UDFVolume.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

std::unique_ptr<Directory> ParseUDFSession(DrvLib::MMDevice* device, int track, UDFReadBudget* budget, int* readResult)
{
    if (device == nullptr)
        throw KException(Result::BadParameter);
    int unused = 0;
    int& result = readResult != nullptr ? *readResult : unused;
    result = Result::Success;
    // Declared before volume, so it is destroyed after it.
    UDFReadBudget ownBudget;
    UDFVolume volume(*device, budget != nullptr ? *budget : ownBudget);
    volume.OpenTrack(track);
    UDFTreeReader tree(volume);
    // The order matters: ReadFileSet dereferences the logical volume descriptor, so it may run
    // only once ReadVolumeStructures has succeeded.
    if (!volume.ReadVolumeStructures() || !tree.ReadFileSet()) {
        if (volume.Budget().IsSpent())
            result = Result::ImportSessionError;
        KLogLevel(LogLevel::Notice, "UDF: no readable volume in the track from sector %u", volume.TrackStart());
        return nullptr;
    }
    volume.ReadIntegritySequence();
    std::unique_ptr<Directory> root = tree.ReadTree();
    // A spent budget outranks any drive code the tree reader noted before.
    result = volume.Budget().IsSpent() ? static_cast<int>(Result::ImportSessionError) : tree.ReadResult();
    if (root == nullptr) {
        KLogLevel(LogLevel::Normal, "UDF: the root directory of the volume from sector %u cannot be read",
                  volume.TrackStart());
        return nullptr;
    }
    // An incomplete tree is still returned; only the result tells the caller.
    if (result != Result::Success)
        KLogLevel(LogLevel::Normal, "UDF: the tree of the volume from sector %u is not whole (code %d)",
                  volume.TrackStart(), result);
    tree.AttachSessionInfo(*root);
    return root;
}

}  // namespace FileSys::UDFLib
