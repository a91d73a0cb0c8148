// IProject: a disc project. Every kind of disc the library writes (data,
// audio, Video CD, image ...) is a class behind this interface, which the
// session holds as its current project.
//
// A project keeps a file tree (FileTree, with the tree operations each type
// implements) and a ProjectOptions record, unset in every field until the
// type's ResetOptions sets its defaults. The host reaches the tree through the
// path-based operations here, which check the host's paths and names, call
// exactly one tree operation and return a result code:
//   2  "A bad parameter has been passed in."
//   8  "An invalid source path has been passed in."
//   9  "An invalid destination path has been passed in."
//   10 "An invalid file name has been passed in."
//   12 "The file already exists."
// A failing operation changes nothing. Paths inside the project are
// backslash-separated ("\folder\file"); source paths are local POSIX paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "devices/recorder/MediumType.h"
#include "engine/write/WriteParams.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KMutex.h"
#include "projects/core/FileTree.h"
#include "projects/core/LayoutLog.h"
#include "records/OptionRecords.h"
#include "records/ProjectTypes.h"

class TaskList;
class ILogger;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

class IProject : public FileSys::FileTree {
public:
    explicit IProject(CallBacks* context);
    ~IProject() override;

    using FileTree::AddFile;
    using FileTree::CreateDirectory;
    using FileTree::RemoveDirectory;
    using FileTree::RemoveFile;
    using FileTree::SetFileAttributes;
    using FileTree::SetFileTimes;

    // Sets the type's default options (and clears what depends on them).
    virtual int ResetOptions() = 0;
    // The type's QLN_PROJECT_ code (records/ProjectTypes.h); QLN_PROJECT_NONE
    // for the image and disc-copy projects.
    virtual int GetProjectType() const = 0;
    // Writes the options (as GetOptions reads them) to an options file: 0, or
    // Result::CouldNotCreateFile (140) when the file cannot be written.
    virtual int SaveOptionsFile(const KString& path);
    // Reads an options file and applies it with SetOptions: 0;
    // Result::FileNotOpened (16) when the file cannot be read,
    // Result::InvalidFileFormat (15) when it is not an options file; the
    // options are then left as they were.
    virtual int LoadOptionsFile(const KString& path);
    // The ProjectOptions fields the type lets the host set (Projects::OptionBit).
    virtual int GetOptionMask() const = 0;
    // 1 when the type can be written to the medium, else 0.
    virtual int IsMediumSupported(MediumType medium) = 0;
    // The refusal of a medium the type is not written onto:
    // Result::WrongMedium (22), with the medium in the log.
    int RefuseMedium(const MediumType& medium) const;
    // Bytes the project will write.
    virtual std::uint64_t GetSize() = 0;
    // Lays the content out for the recorder.
    virtual int Prepare(DrvLib::MMDevice* recorder) = 0;
    // Prepare as the session runs it for the host (Prepare, GetImageSize),
    // telling the log each fact of the layout once per job (LayoutLog): a
    // line that the layout before found too (a warning of what the disc will
    // hold, the cause of a refusal) is left out while the project is as it
    // was then (no edit of its tree or of what its layout reads, the same
    // options) and no burn started since (BurnStarted); after either, every
    // line is said again.
    int PrepareForJob(DrvLib::MMDevice* recorder);
    // A burn of the layout in hand started: the next layout is the next job's.
    void BurnStarted();
    // Builds the task list of a burn into *list (replacing and deleting the one there).
    virtual int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) = 0;
    // The medium an image recorder pretends to hold for this project: CD-RW.
    virtual MediumType GetImageMediumType();

    // Takes a host record under the option mask (Projects::ApplyOptionsRecord); 0.
    int SetOptions(const ProjectOptions& record);
    // The stored record with the fields outside the mask unset
    // (Projects::ReadOptionsRecord).
    void GetOptions(ProjectOptions& record) const;

    // Adds a local folder's entries below the project folder destination
    // (Result::InvalidDestinationPath (9) when it names no folder) through
    // AddDirectoryTree.
    int AddDirectory(const KString& sourceFolder, const KString& destination, const KString& fileMask,
                     std::uint32_t attributes, bool recursive, int placement);
    // Adds a local file to the project folder destination
    // (Result::InvalidDestinationPath (9)) under name, or under the source's
    // own name when name is empty:
    // Result::InvalidSourcePath (8) when the source does not exist,
    // Result::InvalidFileName (10) for a name that cannot be a node's.
    int AddFile(const KString& sourcePath, const KString& destination, const KString& name, int placement);
    // Creates a folder in parentPath (Result::InvalidDestinationPath (9));
    // Result::InvalidFileName (10) for a name that cannot be a node's; 0
    // without a change when the name is taken.
    int CreateDirectory(const KString& name, const KString& parentPath);
    // Removes the entry that path names (Result::InvalidDestinationPath (9)
    // when there is none).
    int RemoveDirectory(const KString& path);
    // Removes the file name from the folder directoryPath
    // (Result::InvalidDestinationPath (9) for no folder,
    // Result::InvalidFileName (10) when name is no file there), then reports
    // RemoveFile to the host with the file's project path, the folder path and
    // the file's source path.
    int RemoveFile(const KString& directoryPath, const KString& name);
    // Renames or moves a file or folder. newPath is a name (renaming in place)
    // or a path (moving): Result::InvalidDestinationPath (9) for a bad new
    // name or target folder, Result::BadParameter (2) when both are empty,
    // Result::InvalidSourcePath (8) when oldPath names no entry of the
    // expected kind, Result::InvalidFileName (10) for a new name "." or "..",
    // Result::FileExists (12) when the target folder already holds the name; a
    // folder is never moved into itself or below itself
    // (Result::InvalidDestinationPath (9)).
    int RenameFile(const KString& oldPath, const KString& newPath);
    int RenameDirectory(const KString& oldPath, const KString& newPath);
    // Result::InvalidSourcePath (8) when path names no entry.
    int SetFileAttributes(const KString& path, std::uint32_t attributes);
    int SetFileTimes(const KString& path, const FSTimes& times);
    int SetFileUserParam(const KString& path, std::uint32_t value);
    int GetFileEntry(const KString& path, FileInfo& record);

    // The folder that path names; null when it names a file or nothing.
    FileSys::Directory* FindDirectory(const KString& path) const;
    // Whether AddFile into the folder destination adds an audio track (whose
    // file the player library times: AudioTracks.h).
    bool AddsAudioTrackAt(const KString& destination) const { return TakesAudioTracks(FindDirectory(destination)); }
    // The audio files that Prepare and CreateTaskList time through the player
    // library (MeasureAudioFile, AudioFileTiming.h); none by default.
    virtual std::vector<KString> GetLayoutAudioFiles() const { return {}; }
    // 2048-byte sectors of the files below directory that have a source (an
    // empty file counts one); files taken over from a disc count nothing.
    static std::uint64_t CountFileSectors(const FileSys::Directory* directory);

protected:
    // The event sink's logger; on the thread of a PrepareForJob, while it
    // runs, the layout log that says each line once per job.
    ILogger* GetLogger() const;
    // Whether a file added to directory (null: none) becomes an audio track.
    virtual bool TakesAudioTracks(const FileSys::Directory*) const { return false; }
    // The options as GetOptions gives them.
    ProjectOptions ReadOptions() const;
    // The write settings of a burn from the options (test write, finalize,
    // buffer-underrun protection, OPC) and the recorder's current write
    // speed, from startAddress, closing the medium at the end, no address
    // limit.
    WriteParams MakeWriteParams(DrvLib::MMDevice* recorder, std::int32_t startAddress) const;

private:
    FileSys::FSObject* FindNode(const KString& path) const;
    int Rename(const KString& oldPath, const KString& newPath, bool directory);
    // True while the project continues an imported disc (ISupportMultisession).
    bool ContinuesImportedDisc() const;

    ILogger* SinkLogger() const;

    // What a layout of a job was made from.
    struct LayoutInputs {
        std::uint64_t revision;
        ProjectOptions options;
    };

    ProjectOptions options_;
    mutable LayoutLog layoutLog_;
    std::optional<LayoutInputs> layoutOf_;  // none: the next layout is a new job's
    std::atomic<std::thread::id> layoutThread_{};
};

// True for exactly "." or "..".
bool IsDotName(const KString& name);

}  // namespace Projects
