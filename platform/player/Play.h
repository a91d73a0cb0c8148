// Play: one decode or playback of a file on a thread of its own (see
// QlnPlayer.h for what its callback receives).
//
// The thread keeps its Play alive (it holds a shared pointer to it), so a
// handle may be freed from the play's own callback. Stop never waits on the
// play's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "QlnPlayer.h"

namespace QlnPlayer {

class Play : public std::enable_shared_from_this<Play> {
public:
    Play(std::string path, void* context, QlnPlayCallback callback, bool toSoundOutput);
    ~Play();
    Play(const Play&) = delete;
    Play& operator=(const Play&) = delete;

    // Starts the thread; false when it cannot be started.
    bool Start();
    // Asks the play to end; from another thread, waits until it has.
    void Stop();
    // Waits for the end: true when it ended within milliseconds (negative:
    // no bound).
    bool WaitForEnd(int milliseconds);
    // Frames delivered to the callback or the sound output so far.
    std::uint64_t GetFramesDone() const { return framesDone_.load(); }
    bool IsOwnThread() const { return std::this_thread::get_id() == threadId_.load(); }

private:
    void Run();
    // Decodes into the callback or the sink: true when every frame went out.
    bool Stream();
    void Notify(int type, std::uintptr_t kind, int value);

    std::string path_;
    void* context_;
    QlnPlayCallback callback_;
    bool toSoundOutput_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> framesDone_{0};
    std::atomic<std::thread::id> threadId_{};

    std::mutex joinMutex_;  // one joiner at a time
    std::thread thread_;

    std::mutex endMutex_;
    std::condition_variable endChanged_;
    bool ended_ = false;
};

}  // namespace QlnPlayer
