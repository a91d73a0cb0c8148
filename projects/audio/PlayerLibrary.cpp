#include "projects/audio/PlayerLibrary.h"

#include <cstring>

#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "projects/audio/Mp3Decoder.h"

namespace Projects {

namespace {

constexpr const char* kLibraryName = "QlnPlayer32.dll";
constexpr int kPlayOnSoundOutput = 1;

using Platform::BindSymbol;

// 0 when the library took the file, else Result::InvalidFileFormat (15), logged.
int Decodable(bool taken, const KString& path, ILogger* log)
{
    if (taken)
        return 0;
    LogUndecodableAudioFile(log, path);
    return Result::InvalidFileFormat;
}

}  // namespace

void LogUndecodableAudioFile(ILogger* log, const KString& path)
{
    if (log != nullptr)
        log->Log(LogLevel::Normal, "Error: the audio file cannot be decoded: " + path);
}

PlayerLibrary::PlayerLibrary(Platform::LibraryLoader& loader) : loader_(loader) {}

PlayerLibrary::~PlayerLibrary()
{
    {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        StopHeldPlayback();
    }
    functions_ = Functions();
    loaded_ = false;
    module_.reset();
}

PlayerLibrary& PlayerLibrary::Instance()
{
    static PlayerLibrary library(Platform::LibraryLoader::System());
    return library;
}

bool PlayerLibrary::Load()
{
    std::call_once(loadOnce_, [this] {
        module_ = loader_.Load(KString(kLibraryName));
        if (!module_)
            return;
        Functions f;
        // In this order; the first one missing ends the binding.
        loaded_ = BindSymbol(*module_, "PlayMp3", &f.playMp3) && BindSymbol(*module_, "StopPlayMp3", &f.stopPlayMp3) &&
                  BindSymbol(*module_, "FreePlayHandle", &f.freePlayHandle) &&
                  BindSymbol(*module_, "WaitPlayMp3", &f.waitPlayMp3) &&
                  BindSymbol(*module_, "GetPlayerTime", &f.getPlayerTime) &&
                  BindSymbol(*module_, "GetMp3Info", &f.getMp3Info);
        if (loaded_)
            functions_ = f;
        else
            module_.reset();
    });
    return loaded_;
}

bool PlayerLibrary::IsAvailable() { return Load(); }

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
    if (playback_ != 0 && loaded_) {
        functions_.stopPlayMp3(playback_);
        functions_.freePlayHandle(playback_);
    }
    playback_ = 0;
}

void PlayerLibrary::StopFilePlayback()
{
    std::lock_guard<std::mutex> lock(playbackMutex_);
    StopHeldPlayback();
}

bool PlayerLibrary::PlayFile(const KString& path)
{
    if (!Load())
        return false;
    std::lock_guard<std::mutex> lock(playbackMutex_);
    StopHeldPlayback();
    // The library decodes on the play's own thread, where a file it cannot
    // decode only ends the play, unheard: such a file is refused here, as
    // the play-time queries refuse it.
    unsigned char info[QLN_MP3_INFO_SIZE];
    if (functions_.getMp3Info(path.GetAnsi(), info) == 0)
        return false;
    int handle = 0;
    if (functions_.playMp3(path.GetAnsi(), nullptr, &handle, nullptr, kPlayOnSoundOutput) == 0)
        return false;
    playback_ = handle;
    return true;
}

bool PlayerLibrary::GetInfo(const KString& path, unsigned char* info)
{
    if (!Load())
        return false;
    StopFilePlayback();
    std::memset(info, 0, QLN_MP3_INFO_SIZE);
    return functions_.getMp3Info(path.GetAnsi(), info) != 0;
}

bool PlayerLibrary::GetFilePlayTimePrecise(const KString& path, double* seconds)
{
    unsigned char info[QLN_MP3_INFO_SIZE];
    if (!GetInfo(path, info))
        return false;
    std::memcpy(seconds, info + QLN_MP3_INFO_SECONDS, sizeof *seconds);
    return true;
}

bool PlayerLibrary::GetFilePlayTimeWhole(const KString& path, std::uint32_t* seconds)
{
    unsigned char info[QLN_MP3_INFO_SIZE];
    if (!GetInfo(path, info))
        return false;
    std::memcpy(seconds, info + QLN_MP3_INFO_WHOLE_SECONDS, sizeof *seconds);
    return true;
}

bool PlayerLibrary::StartPlayerDecode(const KString& path, Mp3Lib::IPlayCallback* context, int* handle, bool flag)
{
    if (!Load())
        return false;
    StopFilePlayback();
    return functions_.playMp3(path.GetAnsi(), context, handle,
                              context != nullptr ? &Mp3Lib::PlayCallbackAdapter : nullptr, flag ? 1 : 0) != 0;
}

int PlayerLibrary::AudioFileGetPrecisePlayTime(const KString& path, double* seconds, ILogger* log)
{
    if (!Load())
        return Result::PlayerNotFound;
    return Decodable(GetFilePlayTimePrecise(path, seconds), path, log);
}

int PlayerLibrary::AudioFileGetPlayTime(const KString& path, std::uint32_t* seconds, ILogger* log)
{
    if (!Load())
        return Result::PlayerNotFound;
    return Decodable(GetFilePlayTimeWhole(path, seconds), path, log);
}

int PlayerLibrary::AudioFilePlay(const KString& path, ILogger* log)
{
    if (!Load())
        return Result::PlayerNotFound;
    return Decodable(PlayFile(path), path, log);
}

int PlayerLibrary::AudioFileStopPlayback()
{
    if (!Load())
        return Result::PlayerNotFound;
    StopFilePlayback();
    return 0;
}

}  // namespace Projects
