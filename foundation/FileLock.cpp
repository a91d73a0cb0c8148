#include "foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace {

// An open-file-description lock of the whole file: set (F_WRLCK, F_UNLCK)
// with F_OFD_SETLK, or tested with F_OFD_GETLK. 0, or the errno.
int OfdLock(int descriptor, int command, short& type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, whatever its length
    int answer = 0;
    while ((answer = fcntl(descriptor, command, &lock)) != 0 && errno == EINTR) {}
    if (answer != 0)
        return errno;
    type = lock.l_type;
    return 0;
}

// Whether the system or the file system has no open-file-description locks
// (or a filter of system calls refuses them): the flock lock alone then,
// which answers where the file system has no locks at all.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOLCK || error == EOPNOTSUPP; }

int Flock(int descriptor, int operation)
{
    int answer = 0;
    while ((answer = flock(descriptor, operation)) != 0 && errno == EINTR) {}
    return answer == 0 ? 0 : errno;
}

// Whether another description holds an open-file-description lock of the
// file (or, on NFS, any POSIX lock: an earlier build's flock there).
bool OfdHeld(int descriptor)
{
    short type = F_WRLCK;
    return OfdLock(descriptor, F_OFD_GETLK, type) == 0 && type != F_UNLCK;
}

}  // namespace

namespace FileLock {

int Take(int descriptor)
{
    short type = F_WRLCK;
    const int ofd = OfdLock(descriptor, F_OFD_SETLK, type);
    if (ofd != 0 && !Unsupported(ofd))
        return ofd == EAGAIN || ofd == EACCES ? EWOULDBLOCK : ofd;
    const int error = Flock(descriptor, LOCK_EX | LOCK_NB);
    if (error != 0 && ofd == 0) {
        short unlock = F_UNLCK;
        (void)OfdLock(descriptor, F_OFD_SETLK, unlock);
    }
    return error;
}

void Hold(int descriptor)
{
    short type = F_WRLCK;
    (void)OfdLock(descriptor, F_OFD_SETLK, type);
    (void)Flock(descriptor, LOCK_EX | LOCK_NB);
}

bool IsHeld(int descriptor)
{
    if (OfdHeld(descriptor))
        return true;
    const int error = Flock(descriptor, LOCK_SH | LOCK_NB);
    if (error != 0)
        return error == EWOULDBLOCK;
    (void)Flock(descriptor, LOCK_UN);
    // A holder that took its locks while the flock lock was tried holds
    // the other one by now.
    return OfdHeld(descriptor);
}

}  // namespace FileLock
