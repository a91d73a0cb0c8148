/*
 * Turns project-side names and paths into paths the POSIX file calls can take. Splitting and slash
 * handling are passed on to the shared separator helpers with '/'. The functions that reach the
 * system first ask FitsLocalPath, since a NUL unit would cut the C string short. Outside names
 * pass IsSafeLocalName before JoinLocalName builds a path from them.
 */
#include "foundation/LocalPath.h"

#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "foundation/PathParts.h"

void AddTrailingSlash(KString& path) { AddTrailingSeparator(path, u'/'); }

void SplitLocalPath(const KString& path, KString& folder, KString& name)
{
    SplitFolderAndName(path, u'/', folder, name);
}

KString GetLocalDirectoryPart(const KString& path) { return FolderPart(path, u'/'); }

namespace {

bool FitsLocalPath(const KString& path)
{
    // The limit counts bytes of the local form, not UTF-16 units. PATH_MAX includes the
    // terminating NUL, hence the strict comparison.
    return path.View().find(u'\0') == std::u16string_view::npos && path.ToAnsi().size() < PATH_MAX;
}

}  // namespace

bool IsValidPath(KString path, bool mustExist)
{
    if (path.IsEmpty() || !FitsLocalPath(path))
        return false;
    if (!mustExist)
        return true;
    // stat refuses "file/" for a regular file, so the slash is cut from this by-value copy;
    // cutting "/" would leave nothing.
    if (path.GetLength() > 1 && path.UnitAt(path.GetLength() - 1) == u'/')
        path.Truncate(path.GetLength() - 1);
    return FileExists(path);
}

bool IsSafeLocalName(const KString& name)
{
    std::u16string_view n = name.View();
    if (n.empty() || n == u"." || n == u"..")
        return false;
    for (char16_t u : n) {
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\')
            return false;
    }
    // NAME_MAX does not count the terminator, so a name of exactly that many bytes passes.
    return name.ToAnsi().size() <= NAME_MAX;
}

bool JoinLocalName(const KString& folder, const KString& name, KString* result)
{
    if (!IsSafeLocalName(name))
        return false;
    KString joined(folder);
    AddTrailingSlash(joined);
    joined += name;
    if (!FitsLocalPath(joined))
        return false;
    *result = joined;
    return true;
}

bool FileExists(const KString& path)
{
    struct stat st;
    return FitsLocalPath(path) && stat(path.ToAnsi().c_str(), &st) == 0;
}

int MakeDirectory(const KString& path)
{
    if (!FitsLocalPath(path))
        return -1;
    return mkdir(path.ToAnsi().c_str(), 0777) == 0 ? 0 : -1;
}

bool KSetLocalFileTimes(const KString& path, const std::int64_t* creation, const std::int64_t* lastWrite,
                        const std::int64_t* lastAccess)
{
    (void)creation;
    if (path.IsEmpty() || !FitsLocalPath(path))
        return false;
    struct timespec times[2];  // access, modification
    // utimensat fixes this order: access first, then modification.
    const std::int64_t* sources[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        times[i].tv_sec = sources[i] != nullptr ? static_cast<time_t>(*sources[i]) : 0;
        // With UTIME_OMIT the system ignores tv_sec, so the placeholder 0 is not stored.
        times[i].tv_nsec = sources[i] != nullptr ? 0 : UTIME_OMIT;
    }
    return utimensat(AT_FDCWD, path.ToAnsi().c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
