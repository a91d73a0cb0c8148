/*
 * Plays queued buffers on a thread of its own and reports each one done. Write appends to queue_
 * and wakes Output, which plays the front buffer with the mutex released. mutex_ guards queue_,
 * playing_ and closing_, and the waits here go through changed_; stop_ is atomic because the sink
 * is given it while the mutex is free.
 */
#include "platform/WaveOut.h"

#include <utility>

#include "foundation/KLogger.h"

namespace Platform {

namespace {

// What ALSA has to say goes to the library's log.
void LogSoundMessage(const char* line) { KLogger::Instance()->Log(LogLevel::Normal, KString(line)); }

}  // namespace

WaveOut::WaveOut(DoneNotification done, std::unique_ptr<Sound::SoundSink> sink)
    : done_(std::move(done)), sink_(sink ? std::move(sink) : Sound::OpenSoundSink(&LogSoundMessage))
{
    // Started in the body, when all members exist, because Output uses them at once.
    thread_ = std::thread([this] { Output(); });
}

WaveOut::~WaveOut()
{
    Reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WaveOut::Write(const std::uint8_t* data, std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({data, bytes});
    }
    changed_.notify_all();
}

void WaveOut::Reset()
{
    std::unique_lock<std::mutex> lock(mutex_);
    stop_.store(true);
    // The buffer being played ends within the sink's stop bound.
    changed_.wait(lock, [&] { return !playing_; });
    // A buffer cut short is still at the front, so it is counted too: one cut and two waiting give
    // three notifications.
    const std::size_t dropped = queue_.size();
    queue_.clear();
    stop_.store(false);
    lock.unlock();
    for (std::size_t i = 0; i < dropped; ++i)
        done_();
}

void WaveOut::Drain()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return (queue_.empty() && !playing_) || stop_.load(); });
    }
    sink_->Drain(stop_);
}

std::uint64_t WaveOut::GetPlayedBytes() const { return played_.load(); }

void WaveOut::Output()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Testing stop_ keeps the next buffer from starting while Reset waits for playing_ to
        // clear.
        changed_.wait(lock, [&] { return closing_ || (!queue_.empty() && !stop_.load()); });
        if (closing_)
            return;
        const Buffer buffer = queue_.front();
        playing_ = true;
        lock.unlock();
        const std::size_t frames = buffer.bytes / Sound::kFrameBytes;
        const bool played = sink_->Write(reinterpret_cast<const std::int16_t*>(buffer.data), frames, stop_);
        if (played)
            played_.fetch_add(frames * Sound::kFrameBytes);
        lock.lock();
        playing_ = false;
        // A Reset that came meanwhile drops the buffer with the rest.
        if (played || !stop_.load()) {
            // Also reached when the sink fails without a stop: the caller gets the buffer back,
            // but played_ does not grow.
            queue_.pop_front();
            lock.unlock();
            done_();
            lock.lock();
        }
        changed_.notify_all();
    }
}

}  // namespace Platform
