// What every write job runs before its first write command: the sector at
// which new data must start, and the Write Parameters mode page (05h, MMC-6
// 7.5) set for the medium and the write method.
#pragma once

#include "devices/recorder/MMDevice.h"
#include "foundation/KString.h"
#include "foundation/ResultCode.h"

#include <cstdint>

class ILogger;

namespace DrvLib {

// The next writable sector: 0; Result::NextWritableAddressError when it
// cannot be determined; on overwritable media the codes of the volume-end
// queries. For a multi-recorder device every member must agree
// (Result::SenseTheDiscsAreNotIdentical otherwise). Failures are logged at
// level 1 through logger (null: the process log).
int GetNextWritableAddress(MMDevice& device, uint32_t* address, ILogger* logger);

// The audio pause of the page that SetupWriteParameters sets: track at
// once, the recorder writes this many sectors of silence in front of every
// audio track but the first of the disc.
constexpr uint16_t kTrackAtOnceAudioPause = 150;
// Track at once, a CD recorder ends every track with this many run-out
// sectors, which belong to the track: the next track begins behind them and
// a pregap (of kTrackAtOnceAudioPause sectors, the link and run-in sectors
// within it), the lead-out behind the last track's (MMC's track-at-once
// recording; the Orange Book's run-out, link and run-in blocks).
constexpr uint16_t kTrackAtOnceRunOut = 2;

// True when a test write (simulation) can be honoured on this medium in this
// recorder: a CD in a drive that reports test writing, a DVD-R or a
// sequential DVD-RW.
bool CanTestWrite(MMDevice& device, MediumType type);

// Reads page 05h, sets it for the medium type and write method and writes it
// back. True when the final MODE SELECT succeeded, true without one for a
// DVD-RW in restricted overwrite; false when the page cannot be read, a CD
// recorder's capabilities cannot be asked, or a test write was asked where
// none can be made (then *testUnsupported is set and nothing is sent: the job
// must not write). Throws KException(Result::GeneralError) for an MCN that is not 13 or an ISRC
// that is not 12 ASCII characters.
bool SetupWriteParameters(MMDevice& device, bool testWrite, bool underrunProtection, bool openSession, MediumType type,
                          uint8_t dataBlockType, const KString& mcn, const KString& isrc,
                          bool* testUnsupported = nullptr);

}  // namespace DrvLib
