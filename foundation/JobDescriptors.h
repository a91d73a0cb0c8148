// JobDescriptors: the descriptors the library holds for a job (the image a
// job writes, with its lock, the image's folder, the files it writes beside
// the image; a recorder taken exclusively), which a child process forked
// meanwhile must not keep.
//
// fork(2) copies every descriptor into the child, and with it what the
// descriptor holds: a lock (flock) or an exclusive claim lasts as long as
// any copy is open, so a child that outlives the job would keep it, and the
// parent's next job would find its image locked; a copy of any of them keeps
// its file system from being unmounted. In a child forked while one is held,
// each held descriptor is replaced by /dev/null before the child returns
// from fork (closed where /dev/null cannot be opened): the number stays
// taken, so that no file the child opens later gets it, and only the
// parent's copy holds what the descriptor holds. A descriptor passed to exec
// is no concern: the library opens its descriptors close-on-exec.
//
// A descriptor is held from its open to its close when both happen within a
// NoFork span (OpenHeld, CloseHeld): a fork begun on another thread meanwhile
// waits, in its prepare handler, until every span of the other threads has
// ended, so no child is made between the open and the hold nor between the
// release and the close (when another thread may already be given the number
// again). A span lasts one open or close. It takes no lock of the library's
// own (a descriptor that finds every place taken is told to the log once its
// thread has left its spans), so the only locks a fork may wait for are the C
// library's: a span may allocate (a path's bytes) and open or close a stdio
// or directory stream (fopen, fdopen, fclose, closedir), which take the
// allocator's locks and that of the list of streams; the C library's fork
// takes them itself after the prepare handlers. A fork from a signal handler
// that interrupted its own thread inside the allocator or the list of
// streams may therefore wait for ever, as the C library's fork does for the
// allocator. Hold and Release are lock-free, so that the child's handler
// never waits for a lock that a thread of the parent held at the fork.
//
// A fork returns whatever instruction of whichever thread it interrupts, also
// from a signal handler: each thread in a span is counted in a place of its
// own, marked with the thread, and a fork waits for the places of the other
// threads only, so the state of its own thread's span (entering, inside or
// leaving it) never holds it up. The child keeps the place of its one thread
// and frees the others. A fork made on a thread inside its own span (from a
// signal handler) does not wait for that span: the descriptor that span opens
// or closes may stay open in the child.
#pragma once

class JobDescriptors {
public:
    // How many descriptors the library holds at once at most: a job holds
    // a few.
    static constexpr int kCapacity = 64;

    // Adds descriptor to those a forked child replaces; when kCapacity are
    // held already, the log says so (see ReportUnheldTo) and the descriptor
    // works as before.
    static void Hold(int descriptor);
    // Takes descriptor out again; nothing when it is not held.
    static void Release(int descriptor);

    // Where a descriptor that found kCapacity held already is told, on its
    // thread once that thread is outside its spans: the process's log,
    // which sits above and installs itself when the library is loaded.
    using UnheldReport = void (*)(int descriptor, int capacity);
    static void ReportUnheldTo(UnheldReport report);

    // A span of the thread that makes it during which no fork(2) of the
    // process completes (one that another thread begins waits for its end).
    // Spans nest on a thread; active false makes none.
    class NoFork {
    public:
        explicit NoFork(bool active = true);
        ~NoFork();
        NoFork(const NoFork&) = delete;
        NoFork& operator=(const NoFork&) = delete;

    private:
        bool active_;
    };

    // The descriptor open answers (-1 when it fails), held from its first
    // instant.
    template <class Open>
    static int OpenHeld(Open&& open)
    {
        const NoFork span;
        const int descriptor = open();
        Hold(descriptor);
        return descriptor;
    }
    // Releases descriptor and closes it with close, with no fork in between:
    // what close answers.
    template <class Close>
    static auto CloseHeld(int descriptor, Close&& close)
    {
        const NoFork span;
        Release(descriptor);
        return close();
    }
};
