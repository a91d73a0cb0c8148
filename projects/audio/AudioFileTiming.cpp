#include "projects/audio/AudioFileTiming.h"

#include <cmath>

#include "formats/cd/SectorForms.h"
#include "foundation/NumberHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/audio/AudioVerifyer.h"

namespace Projects {

namespace {

constexpr std::uint32_t kSectorBytes = DrvLib::CdSector::kBytes;
constexpr std::uint32_t kSamplesPerSector = kSectorBytes / 4;  // 588 stereo 16-bit samples
constexpr double kSampleRate = 44100.0;

}  // namespace

AudioFileTiming MeasureAudioFile(const KString& path, PlayerLibrary& library)
{
    AudioFileTiming timing;
    timing.code = library.AudioFileGetTime(path, &timing.time);
    const double seconds = timing.time.seconds;
    if (timing.code == 0 && (!(seconds >= 0) || seconds > 1e7))
        timing.code = Result::InvalidFileFormat;
    if (timing.code != 0)
        return timing;
    // The play time is samples / 44100 exactly: whole samples, whole
    // sectors of 588 samples (no sector lost or added to rounding).
    const auto samples = static_cast<std::uint64_t>(std::llround(seconds * kSampleRate));
    timing.pcm = samples * 4;
    timing.padded = std::uint64_t{SizeToBlocks(samples, 1, kSamplesPerSector)} * kSectorBytes;
    return timing;
}

AudioFileTiming TimeAudioFile(const KString& path, PlayerLibrary& library)
{
    AudioFileTiming timing;
    if (!library.IsAvailable())
        timing.code = Result::PlayerNotFound;
    else
        timing.code = VerifyAudioFile(path, library);
    // A file the check refused is measured for the library's words on why
    // (a decode refused on the play's thread says none), its code kept.
    if (timing.code == Result::InvalidFileFormat)
        library.AudioFileGetTime(path, &timing.time);
    return timing.code != 0 ? timing : MeasureAudioFile(path, library);
}

thread_local TimedAudioFiles* TimedAudioFiles::innermost_ = nullptr;

TimedAudioFiles::TimedAudioFiles() : outer_(innermost_) { innermost_ = this; }

TimedAudioFiles::~TimedAudioFiles() { innermost_ = outer_; }

void TimedAudioFiles::Add(const KString& path, const AudioFileTiming& timing) { timings_.emplace_back(path, timing); }

const AudioFileTiming* TimedAudioFiles::Find(const KString& path)
{
    for (const TimedAudioFiles* timed = innermost_; timed != nullptr; timed = timed->outer_) {
        for (const auto& [timedPath, timing] : timed->timings_) {
            if (timedPath == path)
                return &timing;
        }
    }
    return nullptr;
}

}  // namespace Projects
