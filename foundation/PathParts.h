// The folder and name parts of a path, split at its last separator: what the
// local paths ('/', foundation/LocalPath.h) and the paths inside a project
// ('\', foundation/PathHelpers.h) share.
#pragma once

#include "foundation/KString.h"

// Appends the separator to a non-empty path that does not end in one.
void AddTrailingSeparator(KString& path, char16_t separator);

// The path up to and including its last separator; empty when it has none.
KString FolderPart(const KString& path, char16_t separator);

// Splits after the last separator: folder keeps the separator, name is the
// rest. Without a separator the folder is empty and the name the whole path.
// folder or name may be path itself.
void SplitFolderAndName(const KString& path, char16_t separator, KString& folder, KString& name);
