/*
 * Applies the shared separator helpers to backslash paths and checks path text for length and
 * forbidden characters.
 */
#include "foundation/PathHelpers.h"

#include "foundation/PathParts.h"

void AddTrailingBackslash(KString& path) { AddTrailingSeparator(path, u'\\'); }

bool IsValidPathName(const KString& path, bool nameOnly)
{
    if (path.GetLength() >= kMaxDiscPath)
        return false;
    // Without nameOnly, backslash and colon pass.
    std::u16string_view forbidden = nameOnly ? u"/*\"?<>|\\:" : u"/*\"?<>|";
    return path.View().find_first_of(forbidden) == std::u16string_view::npos;
}

void SplitPath(const KString& path, KString& folder, KString& name) { SplitFolderAndName(path, u'\\', folder, name); }

KString GetDirectoryPart(const KString& path) { return FolderPart(path, u'\\'); }

KString GetLastFolderName(KString path)
{
    int slash = path.ReverseFind(u'\\');
    if (slash < 0)
        return KString(u"\\");
    path.Truncate(slash);
    // "\a\b\file" is now "\a\b", and this finds the backslash before b. "\file" is now empty, so
    // only the backslash added below is returned.
    int start = path.ReverseFind(u'\\');
    KString folder = path.Mid(start < 0 ? 0 : start);
    folder += u'\\';
    return folder;
}
