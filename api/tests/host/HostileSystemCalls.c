/* The watched system calls (see HostileSystemCalls.h). */
#define _GNU_SOURCE
#define _LARGEFILE64_SOURCE 1
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h> /* RENAME_NOREPLACE */
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "api/tests/host/HostileSystemCalls.h"

static CallWatcher watcher;
static int refusesPlacing;
static pid_t watched;         /* the process that set the watcher */
static __thread int watching; /* this thread is in the watcher */

void WatchCalls(CallWatcher w)
{
    watched = getpid();
    __atomic_store_n(&watcher, w, __ATOMIC_SEQ_CST);
}

void RefusePlacingWithoutReplacing(int refuse) { __atomic_store_n(&refusesPlacing, refuse, __ATOMIC_SEQ_CST); }

static void Tell(WatchedCall call, int descriptor, const char* name)
{
    const CallWatcher w = __atomic_load_n(&watcher, __ATOMIC_SEQ_CST);
    /* Not in a child forked meanwhile (whose fork handlers open /dev/null):
     * the watcher is the parent's. */
    if (w == NULL || watching || getpid() != watched)
        return;
    watching = 1;
    w(call, descriptor, name);
    watching = 0;
}

/* What the descriptor is open on: 0 when it is not open. A system call on
 * stack memory, and nothing else (no stdio, no allocation), as are the
 * checks below: a child forked while other threads run calls them. */
static int TargetOf(int descriptor, char* target, size_t size)
{
    static const char kFolder[] = "/proc/self/fd/";
    char link[sizeof kFolder + 3 * sizeof descriptor], digits[3 * sizeof descriptor];
    size_t length = 0, count = 0;
    unsigned value = (unsigned)descriptor;
    ssize_t n;
    if (descriptor < 0)
        return 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (; kFolder[length] != '\0'; ++length)
        link[length] = kFolder[length];
    while (count > 0)
        link[length++] = digits[--count];
    link[length] = '\0';
    n = readlink(link, target, size - 1);
    if (n < 0)
        return 0;
    target[n] = '\0';
    return 1;
}

/* What follows path in the descriptor's target, or NULL when the target
 * does not begin with path (or the descriptor is not open). */
static const char* PastPath(int descriptor, const char* path, char* target, size_t size)
{
    size_t i;
    if (!TargetOf(descriptor, target, size))
        return NULL;
    for (i = 0; path[i] != '\0'; ++i) {
        if (target[i] != path[i])
            return NULL;
    }
    return target + i;
}

int DescriptorIsIn(int descriptor, const char* path)
{
    char target[4096];
    const char* rest = PastPath(descriptor, path, target, sizeof target);
    return rest != NULL && (*rest == '\0' || *rest == '/');
}

int DescriptorIs(int descriptor, const char* path)
{
    char target[4096];
    const char* rest = PastPath(descriptor, path, target, sizeof target);
    return rest != NULL && *rest == '\0';
}

/* The open of the name with the flags (and the mode that follows them when
 * they create a file), told to the watcher. */
static int OpenAt(int folder, const char* name, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    const int descriptor = (int)syscall(SYS_openat, folder, name, flags, mode);
    Tell(kCallOpen, descriptor, name);
    return descriptor;
}

int openat64(int folder, const char* name, int flags, ...)
{
    va_list args;
    int descriptor;
    va_start(args, flags);
    descriptor = OpenAt(folder, name, flags, args);
    va_end(args);
    return descriptor;
}

int open64(const char* name, int flags, ...)
{
    va_list args;
    int descriptor;
    va_start(args, flags);
    descriptor = OpenAt(AT_FDCWD, name, flags, args);
    va_end(args);
    return descriptor;
}

int fsync(int descriptor)
{
    Tell(kCallSync, descriptor, NULL);
    return (int)syscall(SYS_fsync, descriptor);
}

int fdatasync(int descriptor)
{
    Tell(kCallSync, descriptor, NULL);
    return (int)syscall(SYS_fdatasync, descriptor);
}

int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName)
{
    int result;
    Tell(kCallPlace, newFolder, newName);
    result = (int)syscall(SYS_renameat, oldFolder, oldName, newFolder, newName);
    if (result == 0)
        Tell(kCallRename, newFolder, newName);
    return result;
}

int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName, unsigned flags)
{
    int result;
    Tell(kCallPlace, newFolder, newName);
    if ((flags & RENAME_NOREPLACE) != 0 && __atomic_load_n(&refusesPlacing, __ATOMIC_SEQ_CST)) {
        errno = EINVAL;
        return -1;
    }
    result = (int)syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, flags);
    if (result == 0)
        Tell(kCallRename, newFolder, newName);
    return result;
}

int linkat(int oldFolder, const char* oldName, int newFolder, const char* newName, int flags)
{
    Tell(kCallPlace, newFolder, newName);
    if (__atomic_load_n(&refusesPlacing, __ATOMIC_SEQ_CST)) {
        errno = EPERM;
        return -1;
    }
    return (int)syscall(SYS_linkat, oldFolder, oldName, newFolder, newName, flags);
}

ssize_t pwrite64(int descriptor, const void* data, size_t size, off64_t offset)
{
    Tell(kCallWrite, descriptor, NULL);
    return syscall(SYS_pwrite64, descriptor, data, size, offset);
}

int syncfs(int descriptor)
{
    Tell(kCallSync, descriptor, NULL);
    return (int)syscall(SYS_syncfs, descriptor);
}

int ftruncate64(int descriptor, off64_t length)
{
    Tell(kCallTruncate, descriptor, NULL);
    return (int)syscall(SYS_ftruncate, descriptor, length);
}

int fallocate64(int descriptor, int mode, off64_t offset, off64_t length)
{
    Tell(kCallAllocate, descriptor, NULL);
    return (int)syscall(SYS_fallocate, descriptor, mode, offset, length);
}

int unlinkat(int folder, const char* name, int flags)
{
    Tell(kCallUnlink, folder, name);
    return (int)syscall(SYS_unlinkat, folder, name, flags);
}

int unlink(const char* name)
{
    Tell(kCallUnlink, AT_FDCWD, name);
    return (int)syscall(SYS_unlinkat, AT_FDCWD, name, 0);
}
