// JobDescriptors: the descriptors the library holds for a job (the image a
// job writes, with its lock; a recorder taken exclusively), which a child
// process forked meanwhile must not keep.
//
// fork(2) copies every descriptor into the child, and with it what the
// descriptor holds: a lock (flock) or an exclusive claim lasts as long as
// any copy is open, so a child that outlives the job would keep it, and the
// parent's next job would find its image locked. In a child forked while
// one is held, each held descriptor is replaced by /dev/null before the
// child returns from fork (closed where /dev/null cannot be opened): the
// number stays taken, so that no file the child opens later gets it, and
// only the parent's copy holds what the descriptor holds. A descriptor
// passed to exec is no concern: the library opens its descriptors close-on-
// exec.
//
// Hold a descriptor right after it is opened and Release it before it is
// closed, never after (another thread may be given the number again at
// once). Both are lock-free, so that the child's handler never waits for a
// lock that a thread of the parent held at the fork.
#pragma once

class JobDescriptors {
public:
    // How many descriptors the library holds at once at most: a job holds
    // one or two.
    static constexpr int kCapacity = 64;

    // Adds descriptor to those a forked child replaces; when kCapacity are
    // held already, a log line says so and the descriptor works as before.
    static void Hold(int descriptor);
    // Takes descriptor out again; nothing when it is not held.
    static void Release(int descriptor);
};
