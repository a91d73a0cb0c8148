// FileSizeSignalBlock: while one lives, a write of the thread that made it
// past the process's file size limit (RLIMIT_FSIZE, which a host may lower
// at any time) fails with EFBIG instead of raising SIGXFSZ, whose default
// action ends the process. The library's threads run under one for their
// whole life; on a host's thread every write of the library's files (KFile,
// KFileReplacement, the log's own file) runs under one, so that the library
// never ends its host.
//
// SIGXFSZ is blocked in the thread meanwhile. One that a write raised is
// taken back before the block ends, so that it does not fire once unblocked;
// one that was pending already (the host's own) is left pending. The
// thread's signal mask is restored as it was. A block made while another
// one of the thread lives adds nothing and costs no system call.
#pragma once

#include <signal.h>

class FileSizeSignalBlock {
public:
    // needed false: a block that does nothing (no write can happen where it
    // is made).
    explicit FileSizeSignalBlock(bool needed = true);
    ~FileSizeSignalBlock();
    FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

private:
    sigset_t previousMask_;
    bool counted_ = false;        // one of the thread's blocks that live
    bool masked_ = false;         // the mask was changed here
    bool pendingBefore_ = false;  // a SIGXFSZ was pending already
};
