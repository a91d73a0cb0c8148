// PlayerLibrary: the binding of the outside audio player library
// ("QlnPlayer32.dll", on Linux libQlnPlayer32.so in the SDK's module folder,
// see platform/LibraryLoader.h), through which every audio file is decoded,
// timed and played on the sound output.
//
// The library is loaded at most once, on the first use, and stays until the
// binding is destroyed (never for the process-wide binding, which a job may
// use while the process exits); a failed load is not retried. It counts as absent unless all six of its functions are
// found. Every operation then answers false or Result::PlayerNotFound (164)
// ("QlnPlayer not found"). A seventh, GetMp3InfoUntil, is taken when the
// library has it: a file is then measured so that it stops when asked
// (StopMeasuring, or the thread's KAbortScope), else it is measured whole.
//
// The one playback on the sound output (PlayFile) is held by the binding and
// guarded by a lock of its own, so that stopping it from another thread
// (AudioFileStop takes no session lock) never races a play or a decode that
// stops it first. That lock is never held while the library times a file:
// the session calls these operations without its own lock, and one thread
// timing a long file holds up no other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/KString.h"
#include "foundation/KWakeList.h"
#include "platform/LibraryLoader.h"
#include "platform/player/QlnPlayer.h"

class ILogger;

namespace Mp3Lib {
class IPlayCallback;
}

namespace Projects {

// What the library says of an audio file: its play time, where its
// decoding meets damage (QLN_MP3_DAMAGED, QLN_MP3_ENDS_EARLY, QlnPlayer.h),
// the other length that its header claims (QLN_MP3_OTHER_LENGTH_CLAIMED),
// and the format its stream changes to where its decoding stops
// (QLN_MP3_FORMAT_CHANGES, QLN_MP3_INFO_CHANGED_FORMAT).
struct AudioFileTime {
    double seconds = 0;
    std::uint32_t wholeSeconds = 0;
    std::uint32_t damage = 0;
    double damagedAt = 0;       // seconds, with QLN_MP3_DAMAGED
    double claimedSeconds = 0;  // with QLN_MP3_OTHER_LENGTH_CLAIMED
    // The file's format, rate and channels, and with QLN_MP3_FORMAT_CHANGES
    // those its stream changes to where its decoding stops (the format 0
    // where it stays).
    std::uint32_t format = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t changedFormat = 0;
    std::uint32_t changedRate = 0;
    std::uint32_t changedChannels = 0;
    // Of a file the library refused: what stream its content names that
    // its decoder refused (QLN_MP3_INFO_REFUSAL), empty where it names none.
    KString refusal;
};

class PlayerLibrary {
public:
    // A binding that loads "QlnPlayer32.dll" through loader on first use.
    explicit PlayerLibrary(Platform::LibraryLoader& loader);
    // Stops the held playback and unloads the library.
    ~PlayerLibrary();
    PlayerLibrary(const PlayerLibrary&) = delete;
    PlayerLibrary& operator=(const PlayerLibrary&) = delete;

    // The process-wide binding over the system's loader.
    static PlayerLibrary& Instance();

    bool IsAvailable();
    // StopPlayMp3, then FreePlayHandle; false when the library is missing.
    bool StopAndFreePlayHandle(int handle);
    // Ends the held playback on the sound output, if any.
    void StopFilePlayback();
    // Stops the held playback and starts playing path on the sound output:
    // 0 once it plays, else as GetFileTime (Result::InvalidFileFormat (15)
    // also when the play does not start). The file is timed (into *time
    // when given) before the playback starts.
    int PlayFile(const KString& path, AudioFileTime* time = nullptr);
    // The play time of path from the library's information block: 0;
    // Result::PlayerNotFound (164) without the library;
    // Result::AbortedByUser (138) when the measuring was stopped
    // (StopMeasuring, or Abort through the thread's KAbortScope);
    // Result::InvalidFileFormat (15) when the library cannot read the file.
    // The held playback is stopped first.
    int GetFileTime(const KString& path, AudioFileTime* time);
    // While stopped is set, every measuring of a file (GetFileTime, and a
    // verification's decode that is still measuring) stops within a read of
    // the file and answers Result::AbortedByUser (138): DeInitialize sets it
    // while it waits for the calls in flight.
    // Setting it wakes the waits in StopWakers.
    void StopMeasuring(bool stopped);
    // Whether measurements are to stop on this thread now (StopMeasuring, or
    // the thread's KAbortScope).
    bool MeasuringStops() const;
    // The waits that StopMeasuring wakes (a wait that ends where
    // MeasuringStops looks at it again when woken; those that Abort wakes
    // are KAbortScope::Wakers).
    KWakeList& StopWakers() { return stopWakers_; }
    // Starts decoding path into context (the library's notifications reach it
    // through PlayCallbackAdapter); flag 1 plays on the sound output instead.
    // The held playback is stopped first. True once the decode runs, with its
    // handle in *handle.
    bool StartPlayerDecode(const KString& path, Mp3Lib::IPlayCallback* context, int* handle, bool flag);

    // For tests: hook runs on the calling thread with the path of each file
    // the library is asked to time, before it is (null: none).
    using MeasureHook = void (*)(const char* path);
    static void SetMeasureHook(MeasureHook hook);

    // The session's audio-file operations, as result codes: 0, with a
    // warning in log (when given) for a damaged file
    // (LogAudioFileDamage); Result::PlayerNotFound (164) without the
    // library; Result::InvalidFileFormat (15) when the file cannot be timed
    // or played, with an error line in log.
    int AudioFileGetTime(const KString& path, AudioFileTime* time, ILogger* log = nullptr);
    int AudioFileGetPrecisePlayTime(const KString& path, double* seconds, ILogger* log = nullptr);
    int AudioFileGetPlayTime(const KString& path, std::uint32_t* seconds, ILogger* log = nullptr);
    int AudioFilePlay(const KString& path, ILogger* log = nullptr);
    int AudioFileStopPlayback();

private:
    struct Functions {
        decltype(&::PlayMp3) playMp3 = nullptr;
        decltype(&::StopPlayMp3) stopPlayMp3 = nullptr;
        decltype(&::FreePlayHandle) freePlayHandle = nullptr;
        decltype(&::WaitPlayMp3) waitPlayMp3 = nullptr;
        decltype(&::GetPlayerTime) getPlayerTime = nullptr;
        decltype(&::GetMp3Info) getMp3Info = nullptr;
        decltype(&::GetMp3InfoUntil) getMp3InfoUntil = nullptr;  // optional
    };

    // Loads the library on the first call; whether it is loaded.
    bool Load();
    // Ends the held playback; the caller holds playbackMutex_.
    void StopHeldPlayback();

    Platform::LibraryLoader& loader_;
    std::once_flag loadOnce_;
    std::unique_ptr<Platform::LoadedLibrary> module_;
    Functions functions_;
    bool loaded_ = false;
    std::atomic<bool> measuringStopped_{false};
    KWakeList stopWakers_;
    std::mutex playbackMutex_;
    int playback_ = 0;  // the held playback on the sound output, 0 for none
};

// Whether the process-wide binding has its library.
inline bool IsPlayerLibraryAvailable() { return PlayerLibrary::Instance().IsAvailable(); }

// The error line of a file the library cannot decode (a call refused with
// Result::InvalidFileFormat (15)), in log when given: "Error: the audio
// file cannot be decoded: PATH", with what the library said of the
// stream it refused where it said it ("... cannot be decoded (Ogg Opus of
// channel mapping family 3 ...): PATH").
void LogUndecodableAudioFile(ILogger* log, const KString& path, const KString& refusal = KString());

// The warnings of a damaged file, in log when given: one naming the point
// from where the decoding went on behind a stretch it could not decode
// (damagedAt seconds, when damaged), one naming the point where what decodes
// ends before the file does (endsAt seconds, when endsEarly). The form of
// an AudioFileTime also says what other length a header claims.
void LogAudioFileDamage(ILogger* log, const KString& path, bool damaged, double damagedAt, bool endsEarly,
                        double endsAt);
void LogAudioFileDamage(ILogger* log, const KString& path, const AudioFileTime& time);

}  // namespace Projects
