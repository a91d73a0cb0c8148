// The sessions and tracks of the medium in a recorder: counts, session and
// track records, the format of a track's sectors, the disc layout and the TOC
// addresses. Every call sends its own commands through the recorder interface
// and keeps no state. Result codes: 0 success, Result::BadParameter (2) a bad
// session or track number, Result::GeneralError (4) an empty session, else
// SenseToErrorCode of the recorder's sense data.
#pragma once

#include "devices/media/MediaRecords.h"
#include "devices/recorder/MMDevice.h"

#include <cstdint>
#include <vector>

namespace DrvLib {

// Sessions and the last track number without the empty session of an open
// disc; 0 when READ DISC INFORMATION fails or the disc is empty.
uint16_t GetSessionCount(MMDevice& device);
uint16_t GetLastTrackNumber(MMDevice& device);

// Session n (from 1; the open session after the last complete one may be asked).
int GetSessionInfo(MMDevice& device, int16_t session, SessionInfo* info);

// Track t (from 1; the invisible track after the last one may be asked: a
// disc that has none there, a complete one, answers Result::BadParameter).
// flags (TrackInfoFlags): kMode fills the mode, kFileSystems also the
// file-system flags of a data track (through the content detector); without
// them mode and flags keep the caller's values.
int GetTrackInfo(MMDevice& device, int16_t track, TrackInfo* info, int flags);

// 0 audio, 1 Mode 1 (or a data track off a CD, or an unreadable first sector),
// 2 Mode 2 formless, 3 Mode 2 Form 1, 4 Mode 2 Form 2.
int GetTrackFormat(MMDevice& device, int16_t track, int* format);

// READ TRACK INFORMATION of track t into info (kTrackInformationSize bytes,
// host order); when the drive cannot answer it, the record is built from TOC
// descriptor t - 1 (track and session number both t, start, size up to the
// next descriptor, the control nibble as track mode). False when both fail,
// and when descriptor t - 1 is the lead-out's.
bool ReadTrackInformationOrTOC(MMDevice& device, uint32_t track, uint8_t* info);

// The data mode of a CD sector from its header (READ CD, MMC-6 6.19): 2 when
// the sector reads with a mode byte other than 1, else 1.
uint8_t ProbeCDDataMode(MMDevice& device, uint32_t sector);
// 1 Mode 1 or unreadable, 2 Mode 2 formless, 3 Form 1, 4 Form 2.
uint8_t ProbeCDSectorForm(MMDevice& device, uint32_t sector);

// Every session and track (start, size, session, mode); the first failing
// call's result ends it, keeping what was appended.
int ReadDiscLayout(MMDevice& device, DiscLayout* layout);

// The address of every TOC descriptor, the lead-out included, in TOC order.
int ReadTOCEntries(MMDevice& device, std::vector<uint32_t>* addresses);

// The file-system flags of a data track come from the track content
// detection, which registers itself here; without it the flags keep the
// caller's value.
using TrackContentDetector = void (*)(MMDevice& device, TrackInfo& track);
void SetTrackContentDetector(TrackContentDetector detector);

}  // namespace DrvLib
