// Helpers for paths of the local file system: POSIX paths separated by '/',
// at most PATH_MAX bytes in their local (UTF-8, escaped-byte) form. Paths
// inside a project use '\' and have their own helpers in foundation/PathHelpers.h.
#pragma once

#include <cstdint>

#include "foundation/KString.h"

// Appends a '/' to a non-empty path that does not end in one.
void AddTrailingSlash(KString& path);

// Splits after the last '/': folder keeps the '/', name is the rest. Without a
// '/' the folder is empty and the name the whole path.
void SplitLocalPath(const KString& path, KString& folder, KString& name);

// The path up to and including its last '/'; empty when it has none.
KString GetLocalDirectoryPart(const KString& path);

// False for an empty path, one holding a NUL unit or one of PATH_MAX bytes or
// more. With mustExist one trailing '/' is removed (not from "/") and the file
// or folder must exist.
bool IsValidPath(KString path, bool mustExist);

// A name that came from outside (a disc, a project) may name an entry of a
// local folder: not "", ".", "..", no '/', '\', NUL or control character,
// and at most NAME_MAX bytes in its local form.
bool IsSafeLocalName(const KString& name);

// Joins a name that came from outside (a disc, a project) to a local folder.
// Refuses names IsSafeLocalName refuses, so that the result always names an
// entry directly inside folder; also refuses results of PATH_MAX bytes or
// more. Sets *result only on success.
bool JoinLocalName(const KString& folder, const KString& name, KString* result);

// The file or folder exists (stat succeeds).
bool FileExists(const KString& path);

// Creates one folder (mode 0777 less the umask): 0 on success, -1 on failure.
int MakeDirectory(const KString& path);

// Sets the modification and access times of a file or folder, in seconds since
// 1970 (64-bit). A null pointer leaves that time as it is. The creation time
// cannot be set on this platform and is ignored. A symbolic link is not
// followed. False when the path is missing or the times cannot be set.
bool KSetLocalFileTimes(const KString& path, const std::int64_t* creation, const std::int64_t* lastWrite,
                        const std::int64_t* lastAccess);
