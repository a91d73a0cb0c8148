// StopCheck: lets the measuring of a file (the walks over its frames or
// pages, and what a decoder reads to find its length) stop soon when the
// call it serves is asked to stop: GetMp3InfoUntil's caller, or StopPlayMp3
// for a play that is still opening its file.
//
// The call opens a scope over its stop test on the thread that measures;
// the loops that read the file call StopRequested between two reads (about
// every 256 KiB at most), and give up as if the file ended unreadably. A
// stopped measurement is never kept as the file's length. Without a scope on
// the thread the check answers false. Scopes nest; the innermost counts.
#pragma once

#include <atomic>

namespace QlnPlayer {

class StopScope {
public:
    // The test: stop(context) non-zero asks to stop.
    StopScope(int (*stop)(void* context), void* context);
    // Stops when flag is raised.
    explicit StopScope(const std::atomic<bool>& flag);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

    // Whether the measurement or play on this thread is asked to stop; once
    // asked, it stays asked for the scope.
    static bool StopRequested();

private:
    int (*stop_)(void*) = nullptr;
    void* context_ = nullptr;
    const std::atomic<bool>* flag_ = nullptr;
    bool stopped_ = false;
    StopScope* outer_;
};

// For the decoders' loops: StopScope::StopRequested().
inline bool StopRequested() { return StopScope::StopRequested(); }

}  // namespace QlnPlayer
