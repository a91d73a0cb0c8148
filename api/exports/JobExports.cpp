// Exported functions: burning a project or an image file, erasing, aborting
// the running job, the play times of audio files, grabbing and playing
// audio tracks and playing audio files.
#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

int Prepare(void)
{
    return WithSession([&](Quillon& s) { return s.Prepare(); });
}

int Burn(void)
{
    return WithSession([&](Quillon& s) { return s.Burn(); });
}

int BurnISO(const char* imagePath, ProjectOptions options)
{
    return WithSession([&](Quillon& s) {
        return imagePath == nullptr ? Result::BadParameter : s.BurnISO(KString(imagePath), options);
    });
}

int Erase(int fast, int eject)
{
    // Both flags count by their low byte: 1 and 0xFF are true, 0x100 is false.
    return WithSession([&](Quillon& s) { return s.Erase(FlagArgument(fast), FlagArgument(eject)); });
}

int Abort(void)
{
    return WithSession([&](Quillon& s) { return s.Abort(); });
}

int SetVerify(int flag)
{
    return WithSession([&](Quillon& s) { return s.SetVerify(FlagArgument(flag)); });
}

// Gives 1 or 0 on success and 255 on any failure, the missing session included.
int GetVerify(uint8_t* flag)
{
    const int result = WithSession([&](Quillon& s) -> int {
        if (flag == nullptr)
            return Result::BadParameter;
        // The session answers in a bool and the host's flag is a byte, so the value is converted,
        // and only after success.
        bool verify = false;
        const int r = s.GetVerify(&verify);
        if (r == 0)
            *flag = verify ? 1 : 0;
        return r;
    });
    // Stands outside the body because WithSession may return without running it; 255 then marks
    // the state as unknown. The null check is repeated since a null flag also arrives here, with
    // BadParameter.
    if (flag != nullptr && result != 0)
        *flag = 255;
    return result;
}

int GetPlayTime(const char* path, int* seconds)
{
    return WithSession([&](Quillon& s) -> int {
        if (path == nullptr || seconds == nullptr)
            return Result::BadParameter;
        // Starts at 0 and is stored even when the call fails, so the host reads 0 seconds, not an
        // old value, if the operation sets nothing.
        std::uint32_t whole = 0;
        const int result = s.GetPlayTime(KString(path), &whole);
        *seconds = static_cast<int>(whole);
        return result;
    });
}

int GetPrecisePlayTime(const char* path, double* seconds)
{
    return WithSession([&](Quillon& s) {
        // Here the operation gets the host's own pointer, so this function writes nothing itself.
        return path == nullptr || seconds == nullptr ? Result::BadParameter
                                                     : s.GetPrecisePlayTime(KString(path), seconds);
    });
}

int GrabAudioTrack(AudioGrabRecord record, int track, const char* path)
{
    return WithSession([&](Quillon& s) {
        return path == nullptr ? Result::BadParameter : s.GrabAudioTrack(record, track, KString(path));
    });
}

int PlayAudioTrack(int track)
{
    return WithSession([&](Quillon& s) { return s.PlayAudioTrack(track); });
}

int PlayAudioFile(const char* path)
{
    return WithSession(
            [&](Quillon& s) { return path == nullptr ? Result::BadParameter : s.PlayAudioFile(KString(path)); });
}

int AudioFileStop(void)
{
    return WithSession([&](Quillon& s) { return s.AudioFileStop(); });
}
