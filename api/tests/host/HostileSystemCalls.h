/* The system calls of the library that a table of the hostile host watches.
 * The host defines the C library's open64, openat64, fsync, fdatasync,
 * syncfs, renameat, renameat2, linkat, pwrite64, ftruncate64, fallocate64,
 * unlink and unlinkat, which the library calls through its imports, and
 * passes each to the kernel as it is (syscall(2)); a watcher set meanwhile
 * is told of each: before a sync, a write, a truncation or an allocation
 * (hole punching among them: the descriptor synced, written, truncated or
 * allocated), before a rename or link puts a file at a name (the folder's
 * descriptor and the name: kCallPlace, where the watcher may hold it),
 * before an unlink (the folder's descriptor, AT_FDCWD for unlink, and the
 * name), after an open (the descriptor opened, -1 when it failed, and the
 * name given) or a rename that succeeded (the new name). A watcher's own
 * calls are not told to it, nor the calls of a child forked meanwhile. */
#ifndef QLN_HOSTILE_SYSTEM_CALLS_H
#define QLN_HOSTILE_SYSTEM_CALLS_H

typedef enum {
    kCallOpen,
    kCallSync,
    kCallPlace,
    kCallRename,
    kCallWrite,
    kCallTruncate,
    kCallAllocate,
    kCallUnlink
} WatchedCall;
typedef void (*CallWatcher)(WatchedCall call, int descriptor, const char* name);

/* NULL: none. */
void WatchCalls(CallWatcher watcher);
/* From now on (refuse 1) renameat2 with RENAME_NOREPLACE answers EINVAL and
 * linkat EPERM, as FAT, exFAT and many FUSE file systems answer them; 0: as
 * the kernel answers. */
void RefusePlacingWithoutReplacing(int refuse);
/* Whether the descriptor is open on path or on a file below it (as
 * /proc/self/fd names it); on path itself. Both are async-signal-safe (a
 * readlink into stack memory): a child forked while other threads run may
 * call them. */
int DescriptorIsIn(int descriptor, const char* path);
int DescriptorIs(int descriptor, const char* path);

#endif
