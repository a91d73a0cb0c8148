// The audio tracks of a project: the files of one folder of its tree (the
// root of an audio project, "audio" of a mixed-mode project), named "01",
// "02" ... in track order, each with its AudioAttribs; the disc's properties
// hang on the folder. These operations keep the names in order, take the
// host's properties, and describe the tracks for the write tasks.
//
// A track node's source path is the audio file; its size is the file's CD-DA
// PCM (44100 Hz, 16-bit stereo) padded to whole 2352-byte sectors, at least
// 300 sectors (four seconds, the shortest track of the Red Book).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/write/CDTrackList.h"
#include "engine/write/MultiTAOTask.h"
#include "filesystems/tree/FSObject.h"
#include "formats/cd/SectorForms.h"
#include "foundation/KString.h"
#include "projects/audio/AudioFileTiming.h"
#include "projects/audio/PlayerLibrary.h"
#include "records/AudioFileProperty.h"
#include "records/OptionRecords.h"

class CallBacks;
class ILogger;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

constexpr std::uint32_t kAudioSectorSize = DrvLib::CdSector::kBytes;
constexpr std::uint64_t kShortestTrackBytes = 300 * kAudioSectorSize;
constexpr std::uint32_t kFirstTrackPregap = 150;

// The tracks of folder in track order.
std::vector<FileSys::File*> AudioTracksOf(const FileSys::Directory& folder);
// The sectors of a track.
std::uint32_t AudioTrackSectors(const FileSys::File& track);

// Adds path as the next track of folder (at most maxTracks):
// Result::TooMuchDataForMode (145) when the folder is full,
// Result::PlayerNotFound (164) without the player library,
// Result::InvalidFileFormat (15) for a file it cannot decode (an error line
// in the sink's log); 0 after firing the host's AddFile event, with the
// warnings of a damaged file in the sink's log (LogAudioFileDamage). The
// file is timed by TimeAudioFile unless a TimedAudioFiles offers its timing.
// The new track has a pause of 2 seconds.
int AddAudioTrack(FileSys::Directory& folder, const KString& path, std::size_t maxTracks, CallBacks* sink,
                  PlayerLibrary& library);
// Names the tracks "01", "02" ... again in their order (after a removal).
void RenumberAudioTracks(FileSys::Directory& folder);
// Moves the track to the number of newName, shifting the tracks between its
// old and new number by one: 0, or Result::NotAllowed (1) when no track has
// that name.
int MoveAudioTrack(FileSys::Directory& folder, FileSys::FSObject* track, const KString& newName);

// Audio tracks are written from the start of the disc: 0 when it holds no
// session or the burn erases it first (AutoErase 1); else
// Result::SenseEraseDiscBeforeWriting (456), logged.
int CheckDiscTakesAudio(DrvLib::MMDevice& recorder, const ProjectOptions& options, ILogger* log);

// The CD-Text of folder's tracks before they are written: the disc's and
// each track's texts, the first track being element firstTrack of the
// disc's CD-Text (after a data track: 2). Disc at once: 0, or
// Result::NotSupported (143) for a text that double-byte CD-Text was asked
// for and single-byte CD-Text cannot hold (CheckCDTextCharacters: log
// names the text, and warns of each text written with '?'). Track at once,
// which writes no CD-Text: 0, and a warning when some text is set.
int CheckAudioCDText(FileSys::Directory& folder, std::size_t firstTrack, bool discAtOnce, bool doubleByte,
                     ILogger& log);

// Takes the host's record for the target (a track of folder, or folder
// itself for the disc): Result::InvalidUpcEan (169), Result::InvalidIsrc
// (170), Result::InvalidAudioIndex (173), Result::TooManyAudioIndexes (174)
// for a bad code or index list, with the cause in log; else 0 with the
// texts, code, pause and indexes stored.
int SetAudioProperties(FileSys::FSObject& target, bool isDisc, const AudioFileProperty& property, ILogger& log);
// The target of the host's record among the tracks of folder: the track
// that name names ("01"), else folder itself (the disc) when name is one
// that names the disc (namesDisc); null, with the cause in log, for any
// other name.
FileSys::FSObject* FindAudioPropertyTarget(FileSys::Directory& folder, const KString& name, bool namesDisc,
                                           ILogger& log);

// The disc-at-once description of a track: two-channel audio that may be
// copied, its pregap, index points, ISRC, CD-Text and decoding item.
CDTrack MakeAudioCDTrack(FileSys::File& track, std::uint32_t pregap, CallBacks* sink, PlayerLibrary& library);
// The track-at-once description of a track.
TAOTrackInfo MakeAudioTAOTrack(FileSys::File& track, std::uint32_t pregap);

}  // namespace Projects
