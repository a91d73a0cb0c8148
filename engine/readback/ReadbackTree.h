// The node a file import or verification starts from in its tree.
#pragma once

#include <memory>

#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"

namespace Projects {

// The node at path ("\DIR\A.TXT"; "" the root) and the bytes of the file, or
// of every file below the folder, into *total: 0; Result::BadParameter (2)
// without a tree; Result::InvalidSourcePath (8) when the tree holds no such
// node; Result::GeneralError (4) for a node that is neither file nor folder.
int LocateTreeNode(const std::shared_ptr<FileSys::Directory>& tree, const KString& path, FileSys::FSObject** node,
                   double* total);

}  // namespace Projects
