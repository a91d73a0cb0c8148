// AudioProject: project type QLN_PROJECT_AUDIO, an audio CD. Each added audio
// file (anything the player library decodes) becomes one CD-DA track; the
// tracks are the files of the root, named "01" to "99" in track order. Through
// ISupportAudioProperties the host gives each track its CD-Text, ISRC, pause
// and index points, and the disc its CD-Text and UPC/EAN.
//
// Written track at once (write method 0: one track-at-once task for all the
// tracks, no CD-Text) or disc at once (1 session at once, 2 raw with 96
// bytes of sub-channel: the tracks behind their pauses, with CD-Text in the
// lead-in when any text is set).
//
// Prepared state: set by a successful Prepare, cleared by every change of
// the tracks or their properties and by a change of the write method.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/write/MultiTAOTask.h"
#include "filesystems/image/FileSysImage.h"
#include "formats/cd/SectorForms.h"
#include "projects/core/IProject.h"
#include "projects/core/SupportAudioPropertiesImpl.h"

namespace Projects {

class PlayerLibrary;

class AudioProject : public IProject, public SupportAudioPropertiesImpl {
public:
    static constexpr int kOptionMask = 0x42;  // write method, eject after burn
    static constexpr std::size_t kMaxTracks = 99;

    AudioProject(CallBacks* context, PlayerLibrary& library);
    ~AudioProject() override;

    // The defaults on the first call (0); Result::NotAllowed (1) afterwards.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_AUDIO; }
    int GetOptionMask() const override { return kOptionMask; }
    int IsMediumSupported(MediumType medium) override { return medium.IsCD() ? 1 : 0; }
    // The tracks' bytes; written track at once, also the pauses that the
    // recorder writes between them.
    std::uint64_t GetSize() override;
    // Result::NotAllowed (1) without tracks, Result::WrongMedium (22) for a
    // medium that is not a CD, Result::SenseEraseDiscBeforeWriting (456) for
    // a disc with sessions that is not erased first,
    // Result::NotSupported (143) disc at once for CD-Text asked for in
    // double-byte characters that ISO-8859-1 cannot hold (CheckAudioCDText),
    // Result::TooMuchDataForMode (145) when the tracks do not fit.
    int Prepare(DrvLib::MMDevice* recorder) override;
    // Result::NotAllowed (1) unless prepared; the write task of the write
    // method.
    int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) override;

    // ISupportAudioProperties. A name of a track ("01") names it; "" or "\"
    // the disc; any other name answers Result::InvalidDestinationPath (9).
    int SetAudioFileProperty(const AudioFileProperty& property) override;

protected:
    int DoClearAll() override;
    // Adds the file as the next track (the folder and name are not used):
    // Result::TooMuchDataForMode (145) with 99 tracks, Result::PlayerNotFound
    // (164) without the player library, Result::InvalidFileFormat (15) for a
    // file it cannot decode.
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;
    // Every file added (to any folder) is a track.
    bool TakesAudioTracks(const FileSys::Directory* directory) const override { return directory != nullptr; }
    // Removes the track; the tracks behind it move up by one number.
    int DoRemoveFile(FileSys::Directory* directory, FileSys::Directory::iterator child) override;

private:
    int CreateTAOTask(TaskList& list, const WriteParams& params, const ProjectOptions& options);
    // The tracks as the track-at-once task writes them.
    std::vector<TAOTrackInfo> TAOTracks();
    int CreateDAOTask(TaskList& list, const WriteParams& params, const ProjectOptions& options);
    std::uint32_t PregapOf(std::size_t index, FileSys::File& track) const;

    PlayerLibrary& library_;
    bool initialised_ = false;
    bool prepared_ = false;
    std::int32_t preparedWriteMethod_ = 0;
    std::uint32_t totalSectors_ = 0;
    FileSysImage image_;  // the items of a track-at-once write
};

}  // namespace Projects

// A new audio project (the factory's maker of QLN_PROJECT_AUDIO).
std::unique_ptr<Projects::IProject> CreateAudioProject(CallBacks* context);
