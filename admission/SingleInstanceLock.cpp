/*
 * Picks a private folder and holds an exclusive lock on a file in it through an open descriptor.
 * Acquire stores the descriptor only once the lock is taken, and the destructor's close releases
 * it. The file itself stays behind; its existence means nothing, only the lock does.
 */
#include "admission/SingleInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kLockName = "ACL_OwnEvent.lock";

bool IsPrivateFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string SingleInstanceLock::DefaultDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    for (std::string candidate : {std::string(runtime != nullptr ? runtime : ""),
                                  "/run/user/" + std::to_string(geteuid()), std::string("/run")}) {
        if (IsPrivateFolder(candidate))
            return candidate;
    }
    return {};
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

SingleInstanceLock::State SingleInstanceLock::Acquire(const std::string& directory)
{
    // A repeated call keeps the lock already held, whatever folder is named.
    if (m_fd >= 0)
        return Acquired;
    if (directory.empty()) {
        m_error = "no folder for the lock file: none of $XDG_RUNTIME_DIR, /run/user/<uid> and /run is private";
        return Failed;
    }
    std::string path = directory + "/" + kLockName;
    // Close-on-exec matters here: an inherited descriptor shares the lock and could keep it held
    // after this process ends.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the value is saved first.
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return HeldByAnother;
        m_error = path + ": " + std::strerror(error);
        return Failed;
    }
    m_fd = fd;
    return Acquired;
}
