// The ProjectOptions record inside the library: its unset markers, and how a
// project takes a host's record under its option mask and hands its own back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/jobs/JobFlags.h"
#include "foundation/KString.h"
#include "records/OptionRecords.h"

// Writes the unset markers into exactly the option fields: "BS_NDEF" and a
// zero byte at the start of VolumeLabel and BootImage, 255 in every byte
// field, -1 in WriteMethod, CacheSize and NCopies. Every other byte (the rest
// of the two text fields, the reserved tail) stays as it was.
void ResetOptionsRecord(ProjectOptions& record);

namespace Projects {

// Bits of a project's option mask: the ProjectOptions fields that a project
// type lets the host set.
namespace OptionBit {
constexpr int kVolumeLabel = 0x1;
constexpr int kWriteMethod = 0x2;
constexpr int kJoliet = 0x4;
constexpr int kBootable = 0x8;  // Bootable and BootImage
constexpr int kFinalize = 0x10;
constexpr int kVerifyAfterBurn = 0x20;
constexpr int kEjectAfterBurn = 0x40;
constexpr int kRockRidge = 0x80;
constexpr int kPadDataTracks = 0x100;
}  // namespace OptionBit

// The sectors a data track is padded with at least when PadDataTracks is set.
constexpr std::uint32_t kPaddedDataTail = 15;

// Smallest burn cache; larger sizes are whole multiples of 2048 bytes.
constexpr int kMinimumCacheSize = 0x80000;

// Takes the fields of a host record into a project's stored record, as
// SetOptions does: a field is taken only when it is not unset and the mask
// allows it (TestBurn, PerformOPC, UnderrunProtection, CacheSize, NCopies and
// AutoErase always); a write method outside 0-2 is ignored; the cache size is
// raised to kMinimumCacheSize or rounded down to a multiple of 2048. While the
// project continues an imported disc, AutoErase is stored as 0. Byte fields
// are stored as given; the reserved tail is never taken.
void ApplyOptionsRecord(ProjectOptions& stored, const ProjectOptions& incoming, int mask, bool continuesImportedDisc);

// The stored record as GetOptions hands it out: a copy in which every field
// outside the mask carries its unset marker, and AutoErase reads 255 while
// an imported disc is continued.
ProjectOptions ReadOptionsRecord(const ProjectOptions& stored, int mask, bool continuesImportedDisc);

// Option defaults that a project's ResetOptions stores, each starting from the
// unset markers. BurnOptionDefaults, the burn settings alone (the image
// project's defaults): WriteMethod 0 (track at once), Finalize 1, TestBurn 0,
// PerformOPC 0, EjectAfterBurn 1, CacheSize 8 MiB; every other field unset.
// DataOptionDefaults, the data projects' defaults: those, and VolumeLabel
// "New", Joliet 1, Bootable 0 with an empty BootImage, VerifyAfterBurn 0,
// UnderrunProtection 1, AutoErase 0, RockRidge 0, NCopies 1, PadDataTracks 0.
// AudioOptionDefaults, the audio and cue projects' defaults: the burn
// settings with VolumeLabel empty, WriteMethod 1 (session at once),
// PerformOPC 1, UnderrunProtection 1, AutoErase 0 and NCopies 1.
ProjectOptions BurnOptionDefaults();
ProjectOptions DataOptionDefaults();
ProjectOptions AudioOptionDefaults();

// The job flags of a project's options: eject = EjectAfterBurn, verify =
// VerifyAfterBurn, test burn = TestBurn, each set when its byte is not 0.
JobFlags JobFlagsOf(const ProjectOptions& options);

// True when the text field (width bytes, terminated or not) holds exactly the
// unset text.
bool IsUnsetText(const char* field, std::size_t width);

// The text of a field of width bytes (terminated or not), from UTF-8.
KString TextOfField(const char* field, std::size_t width);

// Copies text into a field of width bytes: at most width - 1 bytes, never
// splitting a UTF-8 sequence, zero-filled behind the text.
void CopyTextField(char* field, std::size_t width, const char* text, std::size_t length);

}  // namespace Projects
