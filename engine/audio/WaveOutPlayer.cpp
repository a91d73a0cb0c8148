/*
 * Cuts a PCM byte stream into the ring's buffers and hands each to the output once it is full.
 * Write and Flush take permits from the semaphore, and the output's done callback gives them back.
 * needBuffer_ tells whether the current slot still has to be taken before it may be filled.
 */
#include "engine/audio/WaveOutPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Projects {

WaveOutPlayer::WaveOutPlayer(int count, int bufferBytes, std::unique_ptr<Sound::SoundSink> sink, int bufferWaitMs)
    : bufferWaitMs_(bufferWaitMs), free_(count), slots_(static_cast<std::size_t>(count))
{
    for (Slot& slot : slots_)
        slot.data.resize(static_cast<std::size_t>(bufferBytes));
    output_ = std::make_unique<Platform::WaveOut>([this] { free_.release(); }, std::move(sink));
}

WaveOutPlayer::~WaveOutPlayer()
{
    if (output_)
        output_->Reset();
    output_.reset();
}

bool WaveOutPlayer::TakeBuffer() { return free_.try_acquire_for(std::chrono::milliseconds(bufferWaitMs_)); }

void WaveOutPlayer::QueueCurrent()
{
    Slot& slot = slots_[current_];
    output_->Write(slot.data.data(), slot.filled);
    slot.filled = 0;
    current_ = (current_ + 1) % static_cast<std::uint32_t>(slots_.size());
    needBuffer_ = true;
}

int WaveOutPlayer::Write(const std::uint8_t* data, int length)
{
    int taken = 0;
    while (taken < length) {
        if (needBuffer_) {
            // On a timeout needBuffer_ stays set, so the next Write tries for the same slot again.
            if (!TakeBuffer())
                break;
            needBuffer_ = false;
        }
        Slot& slot = slots_[current_];
        const std::uint32_t room = static_cast<std::uint32_t>(slot.data.size()) - slot.filled;
        const std::uint32_t n = std::min(room, static_cast<std::uint32_t>(length - taken));
        std::memcpy(slot.data.data() + slot.filled, data + taken, n);
        slot.filled += n;
        taken += static_cast<int>(n);
        if (slot.filled == slot.data.size())
            QueueCurrent();
    }
    return taken;
}

std::uint32_t WaveOutPlayer::GetPosition() const
{
    return static_cast<std::uint32_t>(output_->GetPlayedBytes() / (Sound::kRate * Sound::kFrameBytes));
}

void WaveOutPlayer::Reset()
{
    output_->Reset();
    // The slot keeps the permit it already holds, so the next Write refills it from the start
    // without taking a second one.
    if (!needBuffer_) {
        slots_[current_].filled = 0;
    }
}

void WaveOutPlayer::Flush()
{
    if (!needBuffer_)
        QueueCurrent();
    // Holding every permit proves that every buffer came back. With 4 buffers and a timeout after
    // 3, got is 3, Drain is skipped and the 3 permits are returned for later writes.
    std::ptrdiff_t got = 0;
    const auto count = static_cast<std::ptrdiff_t>(slots_.size());
    while (got < count && TakeBuffer())
        ++got;
    if (got == count)
        output_->Drain();
    free_.release(got);
}

}  // namespace Projects
