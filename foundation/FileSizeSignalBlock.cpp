#include "foundation/FileSizeSignalBlock.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace {

sigset_t FileSizeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    return set;
}

// The blocks of this thread that live now: only the outermost one changes
// the mask.
thread_local int blocksOfThisThread = 0;

bool FileSizeSignalPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

}  // namespace

FileSizeSignalBlock::FileSizeSignalBlock(bool needed)
{
    if (!needed)
        return;
    counted_ = true;
    if (blocksOfThisThread++ > 0)
        return;
    const sigset_t signal = FileSizeSignal();
    masked_ = pthread_sigmask(SIG_BLOCK, &signal, &previousMask_) == 0;
    pendingBefore_ = FileSizeSignalPending();
}

FileSizeSignalBlock::~FileSizeSignalBlock()
{
    if (counted_)
        --blocksOfThisThread;
    if (!masked_)
        return;
    const int error = errno;  // the caller may still read what its write set
    // A SIGXFSZ pending now that was not before came from a write here.
    if (!pendingBefore_ && FileSizeSignalPending()) {
        const sigset_t signal = FileSizeSignal();
        const timespec now{0, 0};
        while (sigtimedwait(&signal, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    errno = error;
}
