// VerifyAudioFile: whether the player library can decode a file, by starting
// a decode and waiting for its first notification.
#pragma once

#include "foundation/KString.h"
#include "projects/audio/PlayerLibrary.h"

namespace Projects {

// 0 when the library reports the start of a decode of path;
// Result::InvalidFileFormat (15) when it reports a stop first or cannot
// start a decode (or is missing); Result::AbortedByUser (138) when the
// library's measurements are to stop first (PlayerLibrary::MeasuringStops:
// Abort, DeInitialize). The wait has no other end: a file the library takes
// long to open (a long file on a slow share) is waited for.
int VerifyAudioFile(const KString& path, PlayerLibrary& library = PlayerLibrary::Instance());

}  // namespace Projects
