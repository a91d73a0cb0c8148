#include "foundation/KFilePlace.h"

#include <sys/stat.h>

#include <climits>
#include <string>

#include "foundation/ILogger.h"
#include "foundation/KLogger.h"

namespace {

// The folder the path names its last component in now (a link on the way
// followed, as opening the path does); unknown when none is there. Told by
// stat(2), not by a descriptor: a child forked meanwhile keeps no file of
// the job.
KFileIdentity FolderNamedBy(const KString& path)
{
    KFileIdentity identity;
    const std::string local = path.ToAnsi();
    if (local.empty() || local.size() >= PATH_MAX)
        return identity;
    const std::size_t slash = local.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : local.substr(0, slash);
    struct stat info;
    return stat(folder.c_str(), &info) == 0 ? KFileIdentity::OfKind(info, true) : identity;
}

}  // namespace

KFilePlace::KFilePlace(const KString& path, const KFileIdentity& file, const KFileIdentity& folder)
    : path_(path), file_(file), folder_(folder)
{
}

KFilePlace KFilePlace::Made(const KString& path, const KFileIdentity& file)
{
    return KFilePlace(path, file, FolderNamedBy(path));
}

KFilePlace::Where KFilePlace::Find() const
{
    if (KFileIdentity::OfPath(path_) == file_)
        return Where::AtItsPath;
    // Not there: the folder the path names is the one the file was made in
    // (the file itself left), or another one, or none (the folder left).
    return !folder_.known || FolderNamedBy(path_) == folder_ ? Where::FileLeft : Where::FolderLeft;
}

KFilePlace::Where KFilePlace::Check(const char* what, ILogger* log) const
{
    const Where where = Find();
    if (where == Where::AtItsPath)
        return where;
    const char* how = where == Where::FolderLeft ? "its folder was renamed, moved or removed during the job"
                                                 : "renamed, moved, replaced or removed during the job";
    (log != nullptr ? log : KLogger::Instance())
            ->Log(LogLevel::Error, KString("The ") + what + " is no longer at its path (" + how + "): " + path_);
    return where;
}
