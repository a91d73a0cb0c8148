// VerifyAudioFile: whether the player library can decode a file, by starting
// a decode and waiting for its first notification.
#pragma once

#include "foundation/KString.h"
#include "projects/audio/PlayerLibrary.h"

namespace Projects {

// How long VerifyAudioFile waits for the library's first notification.
constexpr int kVerifyTimeoutMs = 30000;

// 0 when the library reports the start of a decode of path;
// Result::InvalidFileFormat (15) when it reports a stop first, cannot start a
// decode (or is missing), or says nothing within timeoutMs;
// Result::AbortedByUser (138) when the library's measurements are to stop
// first (PlayerLibrary::MeasuringStops).
int VerifyAudioFile(const KString& path, PlayerLibrary& library = PlayerLibrary::Instance(),
                    int timeoutMs = kVerifyTimeoutMs);

}  // namespace Projects
