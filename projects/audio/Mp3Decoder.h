// The pull decoder over the player library (PlayerLibrary.h): the library
// pushes PCM from its own thread into a ring of 32 slots, and a burn reader
// takes it out at its own pace.
//
// Calling order: CreateDecoder, SetFile, Open(slot bytes), Start, Read until
// it answers false, then Stop, Close, delete. Finished() then tells a stream
// that ended with its last sample from one that was cut short (the file could
// not be opened or decoded, or the library stopped midway), which a burn
// must not take for the end of the track.
//
// Threads: the library's thread (OnData, OnFinished, OnStopped), the
// decoder's own thread (Run) and the reader's thread (Read) meet only
// through the two slot semaphores, the three events and the condition that
// every one of them broadcasts. A slot belongs to the writer between taking
// a free unit and releasing a filled one, and to the reader between taking a
// filled unit and releasing either; readIndex_ is the reader's, writeIndex_,
// fillOffset_ and needNewSlot_ the writer's (the decoder thread reads
// needNewSlot_ only after the writer has finished).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/KEvent.h"
#include "foundation/KString.h"
#include "foundation/KThread.h"

class CallBacks;

namespace Projects {
class PlayerLibrary;
}

namespace Mp3Lib {

// Receiver of the library's notifications (PlayCallbackAdapter); the base
// versions do nothing.
class IPlayCallback {
public:
    virtual ~IPlayCallback() = default;
    virtual void OnData(const std::uint8_t*, std::uint32_t) {}
    virtual void OnStarted() {}
    virtual void OnFinished() {}
    virtual void OnStopped() {}
    virtual void OnOther(std::uintptr_t, int) {}
};

// What the library said of a stream's damage: milliseconds of PCM before
// a stretch it could not decode (QLN_PLAY_DAMAGED) and where what decodes
// ends before the file does (QLN_PLAY_ENDS_EARLY); -1 when it said nothing.
struct StreamDamage {
    int damagedAtMs = -1;
    int endsAtMs = -1;
};

class IDecoder {
public:
    virtual ~IDecoder() = default;
    // Prepares the ring of 32 slots of slotBytes; false without memory.
    virtual bool Open(std::uint32_t slotBytes) = 0;
    virtual void SetFile(const KString& path) = 0;
    // Starts the decoder thread; false when it cannot run.
    virtual bool Start() = 0;
    // Up to bytes of PCM into buffer (*delivered); false at the end of the
    // stream, with nothing delivered.
    virtual bool Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered) = 0;
    // Ends the decode and waits for the decoder thread.
    virtual void Stop() = 0;
    // Frees the ring.
    virtual void Close() = 0;
    // True when the library reported the stream's finish: every sample of
    // the file was delivered.
    virtual bool Finished() const = 0;
    // The damage the library reported of the stream so far.
    virtual StreamDamage GetDamage() const = 0;
};

class CDecoder : public IPlayCallback, public IDecoder, public KThread {
public:
    static constexpr std::uint32_t kSlots = 32;

    CDecoder(CallBacks* events, Projects::PlayerLibrary& library);
    ~CDecoder() override;

    bool Open(std::uint32_t slotBytes) override;
    void SetFile(const KString& path) override { path_ = path; }
    bool Start() override;
    bool Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered) override;
    void Stop() override;
    void Close() override;
    bool Finished() const override { return finished_.load(); }
    StreamDamage GetDamage() const override { return {damagedAtMs_.load(), endsAtMs_.load()}; }

    void OnData(const std::uint8_t* data, std::uint32_t length) override;
    void OnFinished() override;
    // A decode that stops without finishing (an undecodable file, a failure
    // midway) ends the stream as cut short.
    void OnStopped() override;
    // Keeps the damage the library reports.
    void OnOther(std::uintptr_t kind, int value) override;

protected:
    void Run() override;

private:
    // The end of the library's stream: hands the last part-filled slot to
    // the reader and waits until the reader has taken every slot (or a stop).
    void DrainToReader();
    void ReportOpenFailure();

    Projects::PlayerLibrary& library_;
    CallBacks* events_;
    KString path_;
    int handle_ = 0;
    std::unique_ptr<KSemaphore> freeSlots_;
    std::unique_ptr<KSemaphore> filledSlots_;
    std::unique_ptr<KEvent> done_;
    std::unique_ptr<KEvent> stopRequest_;
    std::unique_ptr<KEvent> endOfStream_;
    KCondition condition_;
    std::uint32_t slotSize_ = 0;
    std::vector<std::uint8_t> ring_;
    std::vector<std::uint32_t> lengths_;
    std::uint32_t readIndex_ = 0;
    std::uint32_t writeIndex_ = 0;
    std::uint32_t fillOffset_ = 0;
    bool needNewSlot_ = true;
    std::atomic<bool> finished_{false};  // the library reported the finish
    std::atomic<int> damagedAtMs_{-1};
    std::atomic<int> endsAtMs_{-1};
};

// The plain callback handed to the library: context is an IPlayCallback.
extern "C" int PlayCallbackAdapter(void* context, int type, std::uintptr_t kind, int value);

// Reads the decoder until bytes are in buffer or its stream ends (*ended is
// then set, and later calls read nothing): the bytes read.
std::uint32_t ReadFully(IDecoder& decoder, std::uint8_t* buffer, std::uint32_t bytes, bool* ended);

}  // namespace Mp3Lib

namespace Projects {

// A new decoder over the process-wide binding (or library); the caller owns it.
Mp3Lib::IDecoder* CreateDecoder(CallBacks* events);
Mp3Lib::IDecoder* CreateDecoder(CallBacks* events, PlayerLibrary& library);

}  // namespace Projects
