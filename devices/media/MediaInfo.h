// The state and identity of the medium in a recorder: the medium-information
// record, its disc kind and manufacturer identifier, the last session's
// lead-in and lead-out, and the tests that jobs make before they start.
#pragma once

#include "devices/cd/MSF.h"
#include "devices/media/MediaRecords.h"
#include "devices/recorder/MMDevice.h"

namespace DrvLib {

// 0, or Result::NoMedium (23) when no medium becomes ready. Commands that fail
// inside leave their fields at the start values.
int GetMediaInfo(MMDevice& device, MediaInfo* info);

// The disc kind (DiscKind) of the medium info has been read into.
int8_t ClassifyDisc(MMDevice& device, const MediaInfo& info);

// Fills the medium identifier and rated speed for the medium type in info.
void ReadMediumIdentifier(MMDevice& device, MediaInfo* info);

// The last session's lead-in start and last possible lead-out start
// (READ DISC INFORMATION bytes 16-19, 20-23). False when the command fails.
bool GetLeadInLocation(MMDevice& device, MSF* location);
bool GetLastPossibleLeadOut(MMDevice& device, MSF* location);

// True for a recordable medium with nothing on it (an overwritable medium is
// blank when it has no file system). Throws KException with the result code
// when the disc cannot be read.
bool IsDiscBlank(MMDevice& device);

// *notEmpty = disc status is not empty. 0, Result::GeneralError (4) for a null
// pointer, or the drive's error.
int IsDiscNotEmpty(MMDevice& device, bool* notEmpty);

// True when the last command found the drive busy (transport status {4, 0, 8}).
bool IsDeviceBusy(MMDevice& device);

}  // namespace DrvLib
