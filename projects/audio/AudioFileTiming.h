// The timing of audio files through the player library, and the timings a
// session operation makes before it takes its lock: the library may take
// long to measure a file (a whole decode where a format gives no length),
// and no lock that other exports wait on is held meanwhile.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/KString.h"
#include "projects/audio/PlayerLibrary.h"

namespace Projects {

// An audio file timed for a new track or a layout: 0 or the code the
// caller answers for it, its CD-DA bytes (pcm the exact PCM, padded that in
// whole sectors, at least one) and what the player library said of it.
struct AudioFileTiming {
    int code = 0;
    std::uint64_t pcm = 0;
    std::uint64_t padded = 0;
    AudioFileTime time;
};

// The play time of path from the player library, as CD-DA bytes:
// Result::PlayerNotFound (164) without the library;
// Result::InvalidFileFormat (15) when it cannot time the file. Takes as long
// as the library takes to measure the file: the session calls it without its
// lock (TimedAudioFiles).
AudioFileTiming MeasureAudioFile(const KString& path, PlayerLibrary& library);
// As MeasureAudioFile for a new track (the library's words on a file it
// refuses in time.refusal), then the library's check that a decode of the
// file measured starts (VerifyAudioFile: Result::InvalidFileFormat (15)
// when it stops first, Result::AbortedByUser (138) when the measurements
// are to stop first). The file is measured once: the decode starts from
// the length the library found and kept.
AudioFileTiming TimeAudioFile(const KString& path, PlayerLibrary& library);

// Timings of audio files made before the session lock was taken, which the
// calls of this thread that would time those files take instead (AddAudioTrack
// those of TimeAudioFile, a cue sheet's layout those of MeasureAudioFile),
// while the object lives.
class TimedAudioFiles {
public:
    TimedAudioFiles();
    ~TimedAudioFiles();
    TimedAudioFiles(const TimedAudioFiles&) = delete;
    TimedAudioFiles& operator=(const TimedAudioFiles&) = delete;

    void Add(const KString& path, const AudioFileTiming& timing);
    // The timing offered for path on this thread, or null.
    static const AudioFileTiming* Find(const KString& path);

private:
    std::vector<std::pair<KString, AudioFileTiming>> timings_;
    TimedAudioFiles* outer_;
    static thread_local TimedAudioFiles* innermost_;
};

}  // namespace Projects
