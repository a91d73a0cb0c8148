/*
 * Resolves a path in a file tree to its node, together with the byte count a job measures its
 * progress against.
 */
#include "engine/readback/ReadbackTree.h"

#include "filesystems/tree/FileTree.h"
#include "foundation/KDiscPath.h"
#include "foundation/ResultCode.h"

namespace Projects {

int LocateTreeNode(const std::shared_ptr<FileSys::Directory>& tree, const KString& path, FileSys::FSObject** node,
                   double* total)
{
    if (!tree)
        return Result::BadParameter;
    *node = tree->FindByPath(KDiscPath(path));
    // *node has been written by now, so the caller finds null there after this return.
    if (*node == nullptr)
        return Result::InvalidSourcePath;
    if (const FileSys::Directory* directory = (*node)->AsDirectory())
        *total = static_cast<double>(FileSys::GetTotalFileSize(directory, true));
    else if ((*node)->AsFile() != nullptr)
        *total = static_cast<double>((*node)->GetSize());
    else
        return Result::GeneralError;
    return 0;
}

}  // namespace Projects
