// The format readers of the image-file drive. Each one describes an image as
// sessions and tracks: per track its first address, its size in sectors, its
// session, the bytes of the file before its first sector (gap bytes), and
// how its sectors lie in the file (sector size, bytes before and after the
// 2048 bytes of user data, or the probe flag when the sector layout is to be
// found from the data). PlaceTracks then checks the description against the
// file and sets each track's file offset.
//
// Every reader bounds what it reads by what the file holds: a length, count
// or offset that points outside the file makes it answer false.
#pragma once

#include "devices/image/ImageFiles.h"
#include "devices/media/MediaRecords.h"
#include "formats/cd/CueTrackTypes.h"

#include <string>

namespace DrvLib {

// The track mode of a sector form: audio, Mode 2 (of any form), else data.
uint8_t TrackModeOf(SectorForm form);
// The sector size of a track and the bytes around the user data.
void SetStoredSector(TrackLayout& track, const StoredSector& stored);
// How a cue sheet's track of the type lies in its file, and its mode.
void SetCueTrackType(TrackLayout& track, const CueTrackTypeRow& type);

// A track whose sector layout the offset pass finds from the data.
inline constexpr StoredSector kProbedSector = {0, 0, 0};
// A track of 2048-byte sectors of user data alone.
inline constexpr StoredSector kUserDataSector = UserDataOnly(SectorForm::Mode1);

// The most tracks and sessions an image of a CD describes.
inline constexpr int kMaxTracks = 99;
inline constexpr int kMaxSessions = 99;

// Appends one track of session 1 at address 0 and the session {1, 1}.
void AddSingleTrack(DiscLayout& layout, int32_t size, const StoredSector& stored, uint32_t gapBytes, bool probe);

// Single-track images, recognised by size and signatures.
bool ReadIsoLayout(ImageSource& image, DiscLayout& layout);
bool ReadGiLayout(ImageSource& image, DiscLayout& layout);
bool ReadPdiLayout(ImageSource& image, DiscLayout& layout);
bool ReadB5iLayout(ImageSource& image, DiscLayout& layout);
bool ReadDmgLayout(ImageSource& image, DiscLayout& layout);

// BIN: the cue sheet beside the image (image.cue), or a probed single track.
// The data of a cue sheet's tracks come from the files its FILE lines name
// (any names, any number of files, relative to the cue sheet's folder).
// The cue parser's errors pass as KException.
bool ReadBinLayout(ImageFiles& files, DiscLayout& layout);
// CUE: the image is the cue sheet itself, read as ReadBinLayout reads one.
bool ReadCueLayout(ImageFiles& files, DiscLayout& layout);
// IMG: image.ccd, else image.cue, else a probed single track.
bool ReadImgLayout(ImageFiles& files, DiscLayout& layout);
// The text of a CloneCD control file (".ccd").
bool ParseCcdLayout(const std::string& text, DiscLayout& layout);

// NRG: the chunks after the sector data, found through the footer.
bool ReadNrgLayout(ImageSource& image, DiscLayout& layout);
// CDI: the descriptor at the end of the image.
bool ReadCdiLayout(ImageSource& image, DiscLayout& layout);
// MDF: the descriptor file image.mds beside it.
bool ReadMdfLayout(ImageFiles& files, DiscLayout& layout);
bool ParseMdsLayout(ImageSource& mds, int64_t imageSize, DiscLayout& layout);

// The reader for an extension (lower case, without the dot); false when no
// reader fits or the reader does not understand the image.
bool ReadImageLayout(const std::string& extension, ImageFiles& files, DiscLayout& layout);

// The offset pass: probes the sector layout where asked, takes sizes left
// open from the file size, sets every file offset (64-bit) and the medium
// type, and checks that the tracks lie inside their data files, in address
// order, without overlapping, in consistent sessions. Tracks of one data
// file follow each other in it. False when any check fails.
bool PlaceTracks(ImageFiles& files, DiscLayout& layout);

}  // namespace DrvLib
