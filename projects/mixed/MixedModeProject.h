// MixedModeProject: project type QLN_PROJECT_MIXED_MODE, a CD whose track 1
// holds an ISO 9660 file system (Joliet and Rock Ridge as the options say) and
// whose tracks 2 and later are audio. The root holds two fixed folders:
// "data", the tree of the file system, and "audio", the audio tracks "01",
// "02" ... exactly as an audio project holds them (AudioTracks.h), with the
// disc's CD-Text and catalogue number on the folder.
//
// Written track at once (one task for all the tracks, the data track as
// Mode 1) or disc at once (the data track behind its two-second pregap,
// each audio track behind its pause, CD-Text in the lead-in when any text is
// set). A data track shorter than four seconds is padded to 300 sectors;
// with PadDataTracks at least 15 sectors follow the file system.
//
// The folders are the project's own: nothing may be added to the root, no
// folder to "audio", and neither folder moved, renamed or removed. The
// project does not continue an earlier session
// (Result::IncompatibleImportedSession (165)).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/write/MultiTAOTask.h"
#include "filesystems/image/BurnItemList.h"
#include "projects/core/SupportAudioPropertiesImpl.h"
#include "projects/core/SupportISOInfoExImpl.h"
#include "projects/data/DataProject.h"

namespace Projects {

class PlayerLibrary;

class MixedModeProject : public DataProject,
                         public FileSys::ISOLib::SupportISOInfoExImpl,
                         public SupportAudioPropertiesImpl {
public:
    static constexpr int kOptionMask = 0x1F7;
    static constexpr std::size_t kMaxAudioTracks = 98;  // track 1 is the data

    MixedModeProject(CallBacks* context, PlayerLibrary& library);
    ~MixedModeProject() override;

    int DeleteNode(FileSys::Directory* directory, FileSys::Directory::iterator child) override;
    // Within "audio" the track takes the number of the new name
    // (Result::NotAllowed (1) when no track has it); a move into, out of or
    // within the root answers Result::NotAllowed (1).
    int MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                 const KString& newName) override;
    // Result::IncompatibleImportedSession (165): a mixed-mode disc is written
    // whole.
    int ImportSession(const FileSys::Directory* root) override;

    // The data project's defaults, session at once and closing the disc,
    // then the two folders.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_MIXED_MODE; }
    int GetOptionMask() const override { return kOptionMask; }
    int IsMediumSupported(MediumType medium) override { return medium.IsCD() ? 1 : 0; }
    std::uint64_t GetSize() override;

    int CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    int CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) override;
    // Reads the data track's files back.
    IVerifier* CreateVerifier() override;

    // ISupportISOInfoEx; the setter is an edit (FileSys::FileTree::Edit).
    int SetISOInfoEx(const ISOInfoEx& record) override;
    // ISupportAudioProperties: a track of "audio" by its name, the disc as
    // "\audio"; any other name answers Result::InvalidDestinationPath (9), a
    // pause of 0 or less Result::GeneralError (4).
    int SetAudioFileProperty(const AudioFileProperty& property) override;

    FileSys::Directory* GetAudioFolder() const { return audioFolder_; }
    FileSys::Directory* GetDataFolder() const { return dataFolder_; }

protected:
    // The data project's ClearAll, then the two folders again.
    int DoClearAll() override;
    // Not in the root or in "audio" (Result::NotAllowed (1)).
    int DoCreateDirectory(FileSys::Directory* directory, const KString& name) override;
    // Into "audio": the next audio track (Result::TooMuchDataForMode (145)
    // with 98, Result::PlayerNotFound (164), Result::InvalidFileFormat (15));
    // into the root: Result::NotAllowed (1); elsewhere the data project's.
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;
    // The files of the folder "audio" are its tracks.
    bool TakesAudioTracks(const FileSys::Directory* directory) const override
    {
        return directory != nullptr && directory == audioFolder_;
    }
    // Not into the root or "audio" (Result::NotAllowed (1)).
    int DoAddDirectoryTree(FileSys::Directory* directory, const KString& sourceFolder, const KString& fileMask,
                           std::uint32_t attributes, bool recursive, int placement) override;
    // Result::NotAllowed (1) without audio tracks,
    // Result::SenseEraseDiscBeforeWriting (456) for a disc with sessions that
    // is not erased first, Result::NotSupported (143) disc at once for
    // CD-Text asked for in double-byte characters that ISO-8859-1 cannot hold
    // (CheckAudioCDText), the ISO 9660 layout's code,
    // Result::TooMuchDataForMode (145) when it does not fit.
    int LayOutFor(DrvLib::MMDevice* recorder) override;

private:
    // Lays the file system of "data" out into the image: the data track's
    // sectors without its pregap; when they pass the latest end of a session
    // (FileSysImage::kLastSessionEnd) they are only counted.
    std::uint64_t LayoutDataTrack(const ProjectOptions& options);
    // The data track and the audio tracks as the track-at-once task writes
    // them.
    std::vector<TAOTrackInfo> TAOTracks();
    // The bytes of the laid-out tracks, without pregaps.
    std::uint64_t TrackBytes() const;
    bool IsFixedFolder(const FileSys::Directory* directory) const;

    PlayerLibrary& library_;
    FileSys::Directory* audioFolder_ = nullptr;  // owned by the tree
    FileSys::Directory* dataFolder_ = nullptr;
    std::uint32_t dataSectors_ = 0;
    std::uint32_t audioSectors_ = 0;
    BurnItemList taoItems_;  // the items of a track-at-once write
};

}  // namespace Projects

// A new mixed-mode project (the factory's maker of QLN_PROJECT_MIXED_MODE).
std::unique_ptr<Projects::IProject> CreateMixedModeProject(CallBacks* context);
