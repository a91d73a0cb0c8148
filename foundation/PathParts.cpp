/*
 * Cuts a path just after its last separator, so that folder and name together give the whole path.
 */
#include "foundation/PathParts.h"

void AddTrailingSeparator(KString& path, char16_t separator)
{
    if (!path.IsEmpty() && path.UnitAt(path.GetLength() - 1) != separator)
        path += separator;
}

KString FolderPart(const KString& path, char16_t separator)
{
    const int last = path.ReverseFind(separator);
    return last < 0 ? KString(u"") : path.Left(last + 1);
}

void SplitFolderAndName(const KString& path, char16_t separator, KString& folder, KString& name)
{
    KString before = FolderPart(path, separator);
    // Without a separator ReverseFind gives -1, so Mid starts at 0.
    KString after = path.Mid(path.ReverseFind(separator) + 1);
    folder = before;
    name = after;
}
