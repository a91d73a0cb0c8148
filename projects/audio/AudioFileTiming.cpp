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
    if (!library.IsAvailable()) {
        AudioFileTiming timing;
        timing.code = Result::PlayerNotFound;
        return timing;
    }
    // Measured first, for the library's words on a file it refuses; the
    // decode that checks the file then starts from the length it found
    // (the library keeps it), so that the file is measured once.
    AudioFileTiming timing = MeasureAudioFile(path, library);
    if (timing.code == 0)
        timing.code = VerifyAudioFile(path, library);
    return timing;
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
