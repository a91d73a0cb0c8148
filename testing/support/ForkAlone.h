/* fork(2) for a test whose child goes on without exec. A child of a process
 * with several threads has only the thread that forked: a lock another
 * thread held at that instant (the allocator's, the sanitizers', stdio's,
 * one of the library's) stays held in the child for ever, and the child's
 * next call that takes it never returns. So a test forks such a child only
 * while its process has one thread: ForkAlone waits for the threads that
 * are ending (a job's thread ends a moment after DeInitialize has returned)
 * and forks once none is left; where threads are still there after
 * kForkAloneWait seconds, it ends the process with a message (a failure,
 * never a hang). A child that execs at once may be forked or spawned from
 * any thread. C and C++ (the C hosts of api/tests/host use it too). */
#ifndef QLN_TESTING_FORK_ALONE_H
#define QLN_TESTING_FORK_ALONE_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#ifdef __cplusplus
namespace qlntest {
#define QLN_FORK_ALONE_INLINE inline
#else
#define QLN_FORK_ALONE_INLINE static inline
#endif

/* The threads of this process that may still run code of their own: the
 * tasks /proc/self/task lists, less those that are ending (PF_EXITING in
 * their flags, the ninth field of their stat: a thread just joined may be
 * listed for a moment after its join returned). -1 when /proc cannot be
 * read. */
QLN_FORK_ALONE_INLINE int ThreadsOfThisProcess(void)
{
    enum { kExiting = 0x4 };
    DIR* tasks = opendir("/proc/self/task");
    struct dirent* entry;
    int threads = 0;
    if (tasks == NULL)
        return -1;
    while ((entry = readdir(tasks)) != NULL) {
        char path[sizeof "/proc/self/task//stat" + sizeof entry->d_name], line[512];
        const char* field;
        FILE* stat;
        unsigned long flags = 0;
        int skipped;
        if (entry->d_name[0] == '.')
            continue;
        snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        stat = fopen(path, "r");
        if (stat == NULL)
            continue; /* ended meanwhile */
        field = fgets(line, sizeof line, stat) != NULL ? strrchr(line, ')') : NULL;
        fclose(stat);
        /* After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags. */
        for (skipped = 0; field != NULL && skipped < 7; ++skipped)
            field = strchr(field + 1, ' ');
        if (field != NULL)
            flags = strtoul(field + 1, NULL, 10);
        threads += (flags & kExiting) == 0;
    }
    closedir(tasks);
    return threads;
}

enum { kForkAloneWait = 30 };

/* fork(2) once this process has one thread, waiting up to seconds for it;
 * with threads still there (or none counted), the process ends (abort)
 * saying how many. */
QLN_FORK_ALONE_INLINE pid_t ForkAloneWithin(int seconds)
{
    const struct timespec pause = {0, 1000000};
    struct timespec began, now;
    int threads = ThreadsOfThisProcess();
    clock_gettime(CLOCK_MONOTONIC, &began);
    now = began;
    while (threads > 1 && now.tv_sec - began.tv_sec < seconds) {
        nanosleep(&pause, NULL);
        clock_gettime(CLOCK_MONOTONIC, &now);
        threads = ThreadsOfThisProcess();
    }
    if (threads != 1) {
        fprintf(stderr, "FAIL: a test forks a child that does not exec while its process has %d threads%s\n", threads,
                threads < 1 ? " (/proc/self/task cannot be read)" : "");
        abort();
    }
    return fork();
}

QLN_FORK_ALONE_INLINE pid_t ForkAlone(void) { return ForkAloneWithin(kForkAloneWait); }

#undef QLN_FORK_ALONE_INLINE
#ifdef __cplusplus
}  // namespace qlntest
#endif

#endif
