// FileSizeSignalBlock: while one lives, a write of the thread that made it
// past the process's file size limit (RLIMIT_FSIZE, which a host may lower
// at any time) fails with EFBIG instead of raising SIGXFSZ, whose default
// action ends the process. The log's own file writes run under one, so that
// the log never ends its host.
//
// SIGXFSZ is blocked in the thread meanwhile. One that a write raised is
// taken back before the block ends, so that it does not fire once unblocked;
// one that was pending already (the host's own) is left pending. The
// thread's signal mask is restored as it was.
#pragma once

#include <signal.h>

class FileSizeSignalBlock {
public:
    FileSizeSignalBlock();
    ~FileSizeSignalBlock();
    FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

private:
    sigset_t previousMask_;
    bool masked_ = false;         // the mask was changed here
    bool pendingBefore_ = false;  // a SIGXFSZ was pending already
};
