/*
 * Binds the outside player library on first use and measures, decodes and plays audio files
 * through its function pointers. Measuring fills an information block, which is copied field by
 * field into an AudioFileTime; the session's operations wrap this and log a refusal, a stop or
 * damage. Each operation must see Load succeed before it calls through the pointers. One playback
 * handle is held under its own mutex, and it is stopped before a file is measured or decoded. A
 * decode's handle is not held here: whoever started the decode gives it back.
 */
#include "projects/audio/PlayerLibrary.h"

#include <cstring>
#include <iterator>

#include "foundation/ILogger.h"
#include "foundation/KAbortScope.h"
#include "foundation/ResultCode.h"
#include "projects/audio/Mp3Decoder.h"

namespace Projects {

namespace {

constexpr const char* kLibraryName = "QlnPlayer32.dll";
constexpr int kPlayOnSoundOutput = 1;

using Platform::BindSymbol;

// Atomic because a test may change the hook while another thread is timing a file.
std::atomic<PlayerLibrary::MeasureHook> measureHook{nullptr};

// code, logged: the damage of a file the library took (0), the refusal of
// one it cannot decode (Result::InvalidFileFormat, 15), a measuring stopped
// (Result::AbortedByUser, 138).
int Decodable(int code, const KString& path, const AudioFileTime& time, ILogger* log)
{
    // Other codes, such as Result::PlayerNotFound, pass through without a log line.
    if (code == 0)
        LogAudioFileDamage(log, path, time);
    else if (code == Result::InvalidFileFormat)
        LogUndecodableAudioFile(log, path, time.refusal);
    else if (code == Result::AbortedByUser && log != nullptr)
        log->Log(LogLevel::Normal, "The timing of the audio file was stopped: " + path);
    return code;
}

// The library's stop test of a measuring: the binding's.
int StopTest(void* library) { return static_cast<const PlayerLibrary*>(library)->MeasuringStops() ? 1 : 0; }

// "m:ss.cc" of seconds of PCM.
KString PlayTimeText(double seconds)
{
    // Rounding to hundredths comes before the split, so it carries into the minutes: 83.456 gives
    // 8346 and "1:23.46", and 59.999 gives 6000 and "1:00.00".
    const auto hundredths = static_cast<long long>(seconds * 100 + 0.5);
    return KString::FromFormat("%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
}

// "44100 Hz, 2 channels"; with the format's name where it names one
// ("Ogg Vorbis, 44100 Hz, 2 channels"), and its name alone where the rate
// is not known ("another codec").
KString FormatText(std::uint32_t rate, std::uint32_t channels, std::uint32_t format = 0)
{
    // Indexed by the library's format code. Zero or a code beyond the table gives no name, and
    // then just the rate and channels are shown.
    static const char* const kNames[] = {"", "MP3", "WAVE", "FLAC", "Ogg Vorbis", "another codec"};
    const KString name = format < std::size(kNames) && format != 0 ? KString(kNames[format]) : KString();
    if (rate == 0)
        return name;
    const KString text = KString::FromFormat("%u Hz, %u channel%s", rate, channels, channels == 1 ? "" : "s");
    return name.IsEmpty() ? text : name + ", " + text;
}

}  // namespace

void LogUndecodableAudioFile(ILogger* log, const KString& path, const KString& refusal)
{
    if (log != nullptr)
        log->Log(LogLevel::Normal, "Error: the audio file cannot be decoded" +
                                           (refusal.IsEmpty() ? KString() : " (" + refusal + ")") + ": " + path);
}

void LogAudioFileDamage(ILogger* log, const KString& path, bool damaged, double damagedAt, bool endsEarly,
                        double endsAt)
{
    if (log == nullptr)
        return;
    if (damaged)
        log->Log(LogLevel::Normal,
                 "Warning: the audio file is damaged at " + PlayTimeText(damagedAt) +
                         ": a stretch of it cannot be decoded, the decoding goes on behind it: " + path);
    if (endsEarly)
        log->Log(LogLevel::Normal,
                 "Warning: the audio file stops decoding at " + PlayTimeText(endsAt) + ", before its end: " + path);
}

// The flags in damage are separate bits, so one file can bring several warnings.
void LogAudioFileDamage(ILogger* log, const KString& path, const AudioFileTime& time)
{
    if (log != nullptr && (time.damage & QLN_MP3_OTHER_LENGTH_CLAIMED) != 0)
        log->Log(LogLevel::Normal, "Warning: the audio file's header claims a length of " +
                                           PlayTimeText(time.claimedSeconds) + ", its frames decode to " +
                                           PlayTimeText(time.seconds) + ", which is used: " + path);
    const bool changes = (time.damage & QLN_MP3_FORMAT_CHANGES) != 0;
    if (log != nullptr && changes) {
        // The formats are named where the stream changes to another.
        const std::uint32_t from = time.changedFormat != 0 ? time.format : 0;
        log->Log(LogLevel::Normal, "Warning: the audio file changes from " +
                                           FormatText(time.rate, time.channels, from) + " to " +
                                           FormatText(time.changedRate, time.changedChannels, time.changedFormat) +
                                           " at " + PlayTimeText(time.seconds) + ", where its decoding stops: " + path);
    }
    // A format change already names time.seconds as the point where decoding stops, so the
    // early-end warning for that same point is left out.
    LogAudioFileDamage(log, path, (time.damage & QLN_MP3_DAMAGED) != 0, time.damagedAt,
                       !changes && (time.damage & QLN_MP3_ENDS_EARLY) != 0, time.seconds);
}

// Loads nothing yet. The loader is kept by reference and must outlive the first use of the
// binding.
PlayerLibrary::PlayerLibrary(Platform::LibraryLoader& loader) : loader_(loader) {}

PlayerLibrary::~PlayerLibrary()
{
    {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        StopHeldPlayback();
    }
    // The order matters: the playback is stopped while the pointers still work, and the pointers
    // are cleared before the module they point into is unloaded.
    functions_ = Functions();
    loaded_ = false;
    module_.reset();
}

PlayerLibrary& PlayerLibrary::Instance()
{
    // Never destroyed: a job the library's exit handler aborts may still
    // decode through it, and that handler runs after the destructors of the
    // statics made after the first Initialize. The handler ends the held
    // playback.
    static PlayerLibrary* library = new PlayerLibrary(Platform::LibraryLoader::System());
    return *library;
}

bool PlayerLibrary::Load()
{
    // Threads that arrive during the first load wait for it to end, so all of them read a settled
    // loaded_ and functions_ without a lock.
    std::call_once(loadOnce_, [this] {
        module_ = loader_.Load(KString(kLibraryName));
        if (!module_)
            return;
        // Filled locally and copied to functions_ only when the binding is complete, so a library
        // that lacks a function leaves no half-set table behind.
        Functions f;
        // In this order; the first one missing ends the binding.
        loaded_ = BindSymbol(*module_, "PlayMp3", &f.playMp3) && BindSymbol(*module_, "StopPlayMp3", &f.stopPlayMp3) &&
                  BindSymbol(*module_, "FreePlayHandle", &f.freePlayHandle) &&
                  BindSymbol(*module_, "WaitPlayMp3", &f.waitPlayMp3) &&
                  BindSymbol(*module_, "GetPlayerTime", &f.getPlayerTime) &&
                  BindSymbol(*module_, "GetMp3Info", &f.getMp3Info);
        if (loaded_) {
            // The result is ignored because this function is optional; GetFileTime tests the
            // pointer and uses GetMp3Info without it.
            BindSymbol(*module_, "GetMp3InfoUntil", &f.getMp3InfoUntil);
            functions_ = f;
        } else
            module_.reset();
    });
    return loaded_;
}

bool PlayerLibrary::IsAvailable() { return Load(); }

// Meant for handles from StartPlayerDecode. It leaves playback_ alone, so the held playback has to
// end through StopHeldPlayback, or its handle would be freed twice.
bool PlayerLibrary::StopAndFreePlayHandle(int handle)
{
    if (!Load())
        return false;
    functions_.stopPlayMp3(handle);
    functions_.freePlayHandle(handle);
    return true;
}

void PlayerLibrary::StopHeldPlayback()
{
    // Tests loaded_ instead of calling Load, so that stopping, also from the destructor, never
    // loads the library. Handle 0 stands for no playback, which makes a second call do nothing.
    if (playback_ != 0 && loaded_) {
        functions_.stopPlayMp3(playback_);
        functions_.freePlayHandle(playback_);
    }
    playback_ = 0;
}

// Takes the lock itself, so it must not be called by a thread that already holds playbackMutex_,
// which is not recursive.
void PlayerLibrary::StopFilePlayback()
{
    std::lock_guard<std::mutex> lock(playbackMutex_);
    StopHeldPlayback();
}

int PlayerLibrary::PlayFile(const KString& path, AudioFileTime* time)
{
    // The library decodes on the play's own thread, where a file it cannot
    // decode only ends the play, unheard: such a file is refused here, as
    // the play-time queries refuse it. It is timed before the playback lock
    // is taken (GetFileTime stops the held playback first).
    AudioFileTime timed;
    const int code = GetFileTime(path, &timed);
    if (time != nullptr)
        *time = timed;  // also the library's words on a file it refused
    if (code != 0)
        return code;
    std::lock_guard<std::mutex> lock(playbackMutex_);
    // GetFileTime has stopped the playback once, but another thread may have started one before
    // the lock was taken here.
    StopHeldPlayback();
    int handle = 0;
    if (functions_.playMp3(path.GetAnsi(), nullptr, &handle, nullptr, kPlayOnSoundOutput) == 0)
        return Result::InvalidFileFormat;
    // Held only once the play has started; after a failed start playback_ stays 0.
    playback_ = handle;
    return 0;
}

void PlayerLibrary::SetMeasureHook(MeasureHook hook) { measureHook.store(hook); }

void PlayerLibrary::StopMeasuring(bool stopped)
{
    // The flag is stored before the wake, so a woken wait that asks MeasuringStops sees it.
    // Clearing the flag wakes nobody.
    measuringStopped_.store(stopped);
    if (stopped)
        stopWakers_.WakeAll();
}

bool PlayerLibrary::MeasuringStops() const { return measuringStopped_.load() || KAbortScope::IsRequested(); }

// Needs a non-null time. Success fills everything except refusal, a refused file sets refusal
// alone, and a missing library or a stop leaves *time as it was.
int PlayerLibrary::GetFileTime(const KString& path, AudioFileTime* time)
{
    if (!Load())
        return Result::PlayerNotFound;
    StopFilePlayback();
    // Loaded once, so the pointer tested is the pointer called even if the hook is changed in
    // between.
    if (const MeasureHook hook = measureHook.load())
        hook(path.GetAnsi());
    // Zeroed, so a field the library does not write reads as 0 and an absent refusal as an empty
    // text.
    unsigned char info[QLN_MP3_INFO_SIZE] = {};
    // The first form is handed StopTest, with this as its context, to ask during the measuring.
    // The second runs to its end, and a stop raised meanwhile is looked at only if it fails.
    const int found = functions_.getMp3InfoUntil != nullptr
                              ? functions_.getMp3InfoUntil(path.GetAnsi(), info, &StopTest, this)
                              : functions_.getMp3Info(path.GetAnsi(), info);
    if (found == 0) {
        // Asked before the refusal is read, because a stopped measuring also answers 0 and a good
        // file would otherwise be reported as undecodable.
        if (MeasuringStops())
            return Result::AbortedByUser;
        // The library's words, NUL-terminated within their field.
        info[QLN_MP3_INFO_REFUSAL + QLN_MP3_INFO_REFUSAL_BYTES - 1] = 0;
        time->refusal = KString(reinterpret_cast<const char*>(info + QLN_MP3_INFO_REFUSAL));
        return Result::InvalidFileFormat;
    }
    // The fields are copied as bytes since their offsets in a char array promise no alignment.
    // Each size comes from the destination, so the member types of AudioFileTime must match the
    // layout of the block.
    std::memcpy(&time->seconds, info + QLN_MP3_INFO_SECONDS, sizeof time->seconds);
    std::memcpy(&time->wholeSeconds, info + QLN_MP3_INFO_WHOLE_SECONDS, sizeof time->wholeSeconds);
    std::memcpy(&time->damage, info + QLN_MP3_INFO_DAMAGE, sizeof time->damage);
    std::memcpy(&time->damagedAt, info + QLN_MP3_INFO_DAMAGED_AT, sizeof time->damagedAt);
    std::memcpy(&time->claimedSeconds, info + QLN_MP3_INFO_CLAIMED_SECONDS, sizeof time->claimedSeconds);
    std::memcpy(&time->rate, info + QLN_MP3_INFO_SOURCE_RATE, sizeof time->rate);
    std::memcpy(&time->channels, info + QLN_MP3_INFO_SOURCE_CHANNELS, sizeof time->channels);
    std::memcpy(&time->changedRate, info + QLN_MP3_INFO_CHANGED_RATE, sizeof time->changedRate);
    std::memcpy(&time->changedChannels, info + QLN_MP3_INFO_CHANGED_CHANNELS, sizeof time->changedChannels);
    std::memcpy(&time->format, info + QLN_MP3_INFO_FORMAT, sizeof time->format);
    std::memcpy(&time->changedFormat, info + QLN_MP3_INFO_CHANGED_FORMAT, sizeof time->changedFormat);
    return 0;
}

// The binding does not keep the handle: after a successful start the caller must pass it to
// StopAndFreePlayHandle. Without a context no callback is given to the library.
bool PlayerLibrary::StartPlayerDecode(const KString& path, Mp3Lib::IPlayCallback* context, int* handle, bool flag)
{
    if (!Load())
        return false;
    StopFilePlayback();
    // context is already an IPlayCallback* when it becomes a void*, the type PlayCallbackAdapter
    // casts back to. A CDecoder has several bases, so its own address need not be that of its
    // IPlayCallback part.
    return functions_.playMp3(path.GetAnsi(), context, handle,
                              context != nullptr ? &Mp3Lib::PlayCallbackAdapter : nullptr, flag ? 1 : 0) != 0;
}

int PlayerLibrary::AudioFileGetTime(const KString& path, AudioFileTime* time, ILogger* log)
{
    if (!Load())
        return Result::PlayerNotFound;
    // *time is passed by reference, so Decodable logs the values that GetFileTime has just filled
    // in, whichever argument is evaluated first.
    return Decodable(GetFileTime(path, time), path, *time, log);
}

int PlayerLibrary::AudioFileGetPrecisePlayTime(const KString& path, double* seconds, ILogger* log)
{
    AudioFileTime time;
    const int code = AudioFileGetTime(path, &time, log);
    // On failure *seconds keeps the caller's value.
    if (code == 0)
        *seconds = time.seconds;
    return code;
}

int PlayerLibrary::AudioFileGetPlayTime(const KString& path, std::uint32_t* seconds, ILogger* log)
{
    AudioFileTime time;
    const int code = AudioFileGetTime(path, &time, log);
    // Hands on the library's own whole-second figure instead of rounding the precise time; as
    // above, it is written only on success.
    if (code == 0)
        *seconds = time.wholeSeconds;
    return code;
}

int PlayerLibrary::AudioFilePlay(const KString& path, ILogger* log)
{
    if (!Load())
        return Result::PlayerNotFound;
    AudioFileTime time;
    // PlayFile times the file before it plays it, so damage is logged here without a second
    // measuring. A play that does not start is logged as undecodable too, with no refusal text.
    return Decodable(PlayFile(path, &time), path, time, log);
}

int PlayerLibrary::AudioFileStopPlayback()
{
    if (!Load())
        return Result::PlayerNotFound;
    // Answers 0 also when nothing was playing.
    StopFilePlayback();
    return 0;
}

}  // namespace Projects
