// DataProject: the common base of the projects that write a file system from
// the project's file tree (ISO 9660, UDF, ISO 9660 + UDF, DVD-Video, Blu-ray,
// mixed mode, Video CD).
//
// It carries out the tree operations on local files and folders, keeps the
// identity of a disc whose session it continues, knows whether the layout is
// current (prepared), picks the task builder by write method and offers the
// layout steps every data layout shares: collect the files to write, order
// them, give them sector addresses and turn them into the burn items of the
// sector image. Prepare is the one sequence of every data project; the
// concrete classes fill in its layout step (LayOutFor) and build the write
// tasks.
//
// Prepared state: the revision of the project (FileSys::FileTree) that the
// last successful Prepare laid out, and the options it used. Every edit of
// the tree, of a node's attributes or times, and of the records the layout
// reads raises the revision; the layout options are compared. CreateTaskList
// refuses to work while either differs, so that a layout made for an earlier
// content is never burned.
//
// Local paths are POSIX paths ('/'); paths inside the project use '\'.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/write/WriteParams.h"
#include "filesystems/image/FileSysImage.h"
#include "foundation/KException.h"
#include "projects/core/IProject.h"
#include "projects/core/SideInterfaces.h"

class IBurnItem;
struct DirectoryList;

namespace DrvLib {
class IDiscID;
}

namespace Projects {

class IVerifier;
class PostBurnTasks;

// An ordered list of file nodes of the tree (not owned).
using FileList = std::vector<FileSys::File*>;

class DataProject : public IProject, public ISupportMultisession {
public:
    explicit DataProject(CallBacks* context);
    // The sector image, the held disc identity, then the tree.
    ~DataProject() override;

    // The data projects' defaults; 0.
    int ResetOptions() override;
    // The layout for the recorder, the same sequence for every data project:
    // the layout in hand is out of date from here on; Result::NotAllowed (1)
    // when the tree is empty; otherwise the type's layout step, and prepared
    // when it answers 0, with a warning for each entry whose name is no UTF-8
    // that gives the names its file systems write (UndecodableNames).
    int Prepare(DrvLib::MMDevice* recorder) override;
    // Result::NotAllowed (1) (logged) unless prepared; otherwise a new
    // TaskList from the options replaces *list, the builder of the write
    // method fills it, and the verifier is attached.
    int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) override;

    // ISupportMultisession: the tree becomes a deep copy of root; 0.
    int ImportSession(const FileSys::Directory* root) override;
    bool HoldsImportedDisc() const override { return importedDisc_ != nullptr; }
    // The identity of the disc whose session was imported (null: none), and
    // of a BD-R image's the state it held (BDRImageStateOf).
    void SetImportedDiscID(std::unique_ptr<DrvLib::IDiscID> id, std::optional<std::uint64_t> imageState = {});
    DrvLib::IDiscID* GetImportedDiscID() const { return importedDisc_.get(); }
    std::optional<std::uint64_t> GetImportedImageState() const { return importedImageState_; }

    // Task builders by write method: track at once, session at once.
    virtual int CreateTAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) = 0;
    virtual int CreateDAOTasks(DrvLib::MMDevice* recorder, TaskList** list, const WriteParams& params) = 0;
    // The check of the written data, owned by the caller; null for none.
    virtual IVerifier* CreateVerifier() = 0;
    // Gives the listed files with a source consecutive sectors from first (an
    // empty file takes one): the sectors given out. KException
    // Result::TooMuchDataForMode (145) when the addresses would pass the last
    // sector address.
    virtual std::uint32_t AssignFileLBAs(const FileList& files, std::uint32_t first);
    // Appends the files of directory that have a source, then those of its
    // sub-directories, depth first; for the root the list is then sorted.
    virtual void CollectFiles(FileList& files, FileSys::Directory* directory);
    // Stable ordering by the host's CompareFilesForArrangement callback; the
    // order stays without one.
    virtual void SortFiles(FileList& files);
    // The burn item of a file's data, owned by the caller.
    virtual IBurnItem* CreateFileItem(FileSys::File* file);
    virtual int DeleteNode(FileSys::Directory* directory, FileSys::Directory::iterator child);
    // Result::FileExists (12) (the node stays where it was) when the target
    // refuses the name.
    virtual int MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                         const KString& newName);

    // A layout made from the current revision by a Prepare that succeeded.
    bool IsPrepared() const { return preparedRevision_ == GetRevision(); }

protected:
    // The type's layout step of Prepare, for a tree that is not empty: 0 or
    // a result code.
    virtual int LayOutFor(DrvLib::MMDevice* recorder) = 0;
    // The room of a session from start on the recorder's medium: the free
    // sectors of a disc it continues, the capacity of a new one.
    std::uint32_t MediumRoom(DrvLib::MMDevice& recorder, std::uint32_t start);
    // The sectors a session from start may take: its MediumRoom less the
    // run-out a CD recorder writes behind a track written track at once, and
    // no further than the last sector address (FileSysImage::kLastSessionEnd).
    std::uint32_t SessionRoom(DrvLib::MMDevice& recorder, std::uint32_t start);
    // Whether a session of sectors starting at start fits (SessionRoom): 0,
    // else SessionTooLarge with what it asks for beyond the room.
    int CheckSessionFits(DrvLib::MMDevice& recorder, std::uint32_t start, std::uint64_t sectors);
    // Result::TooMuchDataForMode (145), logged with both counts: the sectors
    // the session asks for and the medium's room (its free sectors or its
    // capacity), which differ by the sectors of file data that must go.
    int TooMuchData(std::uint64_t sectors, std::uint32_t room);
    // TooMuchData for a session from start of which over sectors of file
    // data must go: the MediumRoom and over beyond it.
    virtual int SessionTooLarge(DrvLib::MMDevice& recorder, std::uint32_t start, std::uint64_t over);
    // The answer to a layout that threw e, logged: a session too large for
    // its room (KException::TooMuchData) is SessionTooLarge from where
    // GetSessionStart places it; any other failure is the layout's ("Error:
    // the <layout> layout failed: " and its FailureCause), with its code.
    int LayoutFailed(const char* layout, const KException& e, DrvLib::MMDevice& recorder);

    // Tree operations (FileSys::FileTree).
    // Adds the entries of a local folder that match fileMask ("*" when
    // empty): Result::InvalidDestinationPath (9) when the placement fails,
    // Result::FileNotOpened (16) when the folder itself cannot be read,
    // Result::InvalidSourcePath (8) when it cannot be listed otherwise or
    // nothing matches. Folders are walked only when recursive; one where
    // nothing matches the mask is added empty. What the walk leaves out is
    // reported to the host (InfoText) and the log with its path, and the
    // walk goes on with the next entry; the result is then the code of the
    // first entry left out: Result::FileNotOpened (16) for one that cannot be
    // read (stat or opendir fails, a path too long),
    // Result::InvalidSourcePath (8) for one that is no regular file or
    // folder, a file of /proc or /sys whose size is not known before it is
    // read, and a folder that is one of the folders being walked (a symbolic
    // link back up the tree), Result::CommandFailed (13) for a sub-folder
    // whose directory cannot be created, and AddFile's code for a file it
    // refuses (Result::FileExists (12): the name is taken and the project's
    // clash rule keeps it). attributes is handed down and does not filter.
    int DoAddDirectoryTree(FileSys::Directory* directory, const KString& sourceFolder, const KString& fileMask,
                           std::uint32_t attributes, bool recursive, int placement) override;
    // A new directory under name (the clash rule may rename it);
    // Result::FileExists (12) when the directory refuses it. Fires CreateDir.
    int DoCreateDirectory(FileSys::Directory* directory, const KString& name) override;
    int DoRemoveDirectory(FileSys::Directory* directory, FileSys::Directory::iterator child) override;
    int DoMoveDirectory(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                        const KString& newName) override;
    // A file node for a regular local file: Result::InvalidDestinationPath
    // (9) placement, Result::InvalidSourcePath (8) when the source is not a
    // regular file or one whose size is not known before it is read (a file
    // of /proc or /sys), Result::FileExists (12) when the directory refuses
    // the name. Fires AddFile.
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;
    // As AddFile for the bytes [offset, offset + length) of the source; a
    // negative length takes the rest of the file; Result::BadParameter (2)
    // for a range outside it.
    int DoAddFilePart(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int placement,
                      std::int64_t offset, std::int64_t length) override;
    int DoRemoveFile(FileSys::Directory* directory, FileSys::Directory::iterator child) override;
    int DoMoveFile(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                   const KString& newName) override;
    // Attaches the attribute, replacing one under the same key.
    int DoSetAttribute(FileSys::FSObject* node, const FileSys::AttributeKey& key,
                       std::unique_ptr<FileSys::IAttribute> attribute) override;
    int DoSetFileAttributes(FileSys::FSObject* node, std::uint32_t attributes) override;
    int DoSetFileTimes(FileSys::FSObject* node, const FSTimes& times) override;

    // The head item, one item per listed file, pad blank sectors when pad is
    // above 0, and the tail item; leadingBlank blank sectors (a pregap) in
    // front of them all.
    void AddImageItems(FileSysImage& image, const FileList& files, std::uint32_t pad, std::uint32_t leadingBlank = 0);
    FileSysImage& GetImage() { return image_; }
    // The track-at-once write task of the recorder's medium over a cacher of
    // the image's items, with the post-burn steps (taken over, may be null),
    // added to list: 0, or Result::MediumNotSupportedByProject (182) when the
    // medium has no write task.
    int AddWriteTask(DrvLib::MMDevice* recorder, TaskList* list, FileSysImage& image, const WriteParams& params,
                     PostBurnTasks* postBurn);
    // The disc-at-once write of the image's items as one Mode 1 track behind
    // a two-second pregap (the options' write method: session at once or
    // raw), added to list: 0 or the code of the failure.
    int AddDiscAtOnceTask(DrvLib::MMDevice* recorder, TaskList* list, const WriteParams& params);

    // The first sector of the session to lay out: 0 when the burn will erase
    // the disc first (automatic erasing on a rewritable medium, which the
    // session does only for a disc it does not continue), otherwise the
    // recorder's next writable address. 0 or the address query's code.
    int GetSessionStart(DrvLib::MMDevice* recorder, std::uint32_t* start);
    // The write parameters of a data session on the recorder (Mode 1 blocks;
    // test write, underrun protection and multisession from the options).
    // Its result is not examined: the write task sets its own page.
    void SetDataWriteParameters(DrvLib::MMDevice* recorder);

    // The directory below directory where entries of the local folder path
    // land under placement mode 1 or 2 (mode 0: directory); null when a step
    // is taken by a file or cannot be created.
    FileSys::Directory* Place(FileSys::Directory* directory, const KString& folderPath, int placement);

    // The layout is current from here on (remembers the revision and the
    // options it was made from).
    void MarkPrepared();

private:
    struct FolderId {
        dev_t device;
        ino_t inode;
    };
    // A regular file the walk read the status of and found on no pseudo
    // file system, while it is being added: its path, the folder part of it
    // that the files of its folder share, and its name.
    struct WalkedFile {
        const KString* path;
        const struct stat* info;
        const std::shared_ptr<const KString>* folder;
        const KString* name;
    };
    // The pseudo file-system verdict of the last device the walk met: the
    // files of one folder share it, and statfs runs once per device.
    struct DeviceVerdict {
        dev_t device;
        bool pseudo;
    };

    // The directory the walk continues in for a sub-folder: an existing one
    // of that name, else a new one; null when none can be made.
    FileSys::Directory* SubfolderFor(FileSys::Directory* directory, const KString& name);
    bool IsBeingWalked(dev_t device, ino_t inode) const;
    // AddFile of a regular file the walk read the status of: the status is
    // not read again.
    int AddWalkedFile(FileSys::Directory* directory, const KString& path, const KString& name, const WalkedFile& file);
    // Whether the file at path, of status info, lies on a pseudo file system.
    bool IsOnPseudoFileSystem(const KString& path, const struct stat& info);
    // The entries of a listed local folder into directory; a sub-folder's
    // own listing comes first, then its directory and its walk.
    void WalkListing(FileSys::Directory* directory, const KString& folder, const DirectoryList& list,
                     const KString& mask, std::uint32_t attributes, bool recursive, int* leftOut);
    void WalkSubfolder(FileSys::Directory* directory, const KString& entryPath, const struct stat& info,
                       const KString& mask, std::uint32_t attributes, int* leftOut);
    // Reports an entry the walk leaves out; *leftOut keeps the first code.
    void LeaveOut(const KString& path, const char* reason, int code, int* leftOut);
    int AddSourceFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int placement,
                      bool part, std::int64_t offset, std::int64_t length);
    // True when the options the layout depends on changed since MarkPrepared.
    bool LayoutOptionsChanged() const;

    std::unique_ptr<DrvLib::IDiscID> importedDisc_;
    std::optional<std::uint64_t> importedImageState_;
    FileSysImage image_;
    std::optional<std::uint64_t> preparedRevision_;  // none: no layout in hand
    ProjectOptions preparedOptions_{};
    std::vector<FolderId> walk_;              // the folders of the running AddDirectoryTree, outermost first
    const WalkedFile* walkedFile_ = nullptr;  // the file the walk is adding, if any
    std::optional<DeviceVerdict> lastDevice_;
};

// The identity of the disc a data project continues; null for any other
// project.
DrvLib::IDiscID* ImportedDiscOf(IProject& project);
// The state of the BD-R image a data project continues; none for any other.
std::optional<std::uint64_t> ImportedImageStateOf(IProject& project);

}  // namespace Projects
