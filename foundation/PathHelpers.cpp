#include "foundation/PathHelpers.h"

void AddTrailingBackslash(KString& path)
{
    if (!path.IsEmpty() && path.UnitAt(path.GetLength() - 1) != u'\\')
        path += u'\\';
}

bool IsValidPathName(const KString& path, bool nameOnly)
{
    if (path.GetLength() >= kMaxDiscPath)
        return false;
    std::u16string_view forbidden = nameOnly ? u"/*\"?<>|\\:" : u"/*\"?<>|";
    return path.View().find_first_of(forbidden) == std::u16string_view::npos;
}

void SplitPath(const KString& path, KString& folder, KString& name)
{
    int slash = path.ReverseFind(u'\\');
    KString before = slash < 0 ? KString(u"") : path.Left(slash + 1);
    KString after = path.Mid(slash + 1);
    folder = before;
    name = after;
}

KString GetDirectoryPart(const KString& path)
{
    int slash = path.ReverseFind(u'\\');
    return slash < 0 ? KString(u"") : path.Left(slash + 1);
}

KString GetLastFolderName(KString path)
{
    int slash = path.ReverseFind(u'\\');
    if (slash < 0)
        return KString(u"\\");
    path.Truncate(slash);
    int start = path.ReverseFind(u'\\');
    KString folder = path.Mid(start < 0 ? 0 : start);
    folder += u'\\';
    return folder;
}
