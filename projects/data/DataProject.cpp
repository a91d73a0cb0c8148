/*
 * Keeps a tree of files and folders to be burned, and supplies the steps that turn it into an
 * image and a list of write tasks. Adding a file or walking a local folder puts nodes into the
 * tree that refer to their sources by path. Prepare runs LayOutFor and, when that succeeds,
 * records the options and the tree's revision; CreateTaskList refuses to go on once the layout
 * options differ from that record. The layout helpers work in a fixed order: collect the files,
 * give them sector addresses, then queue the image items in the same order. During a folder walk,
 * walk_, walkedFile_ and lastDevice_ carry state between the methods.
 */
#include "projects/data/DataProject.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <set>

#include "devices/media/DiscStructure.h"
#include "devices/media/MediumCapacity.h"
#include "devices/media/WriteParameters.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/BorrowedItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/FileSysItem.h"
#include "engine/items/PregapItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/postburn/PostBurnTasks.h"
#include "engine/write/DAOTaskFactory.h"
#include "engine/write/WriteTaskFactory.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/IBurnItem.h"
#include "filesystems/image/IImage.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/PartialFileAttr.h"
#include "filesystems/tree/StreamDirectory.h"
#include "filesystems/tree/UndecodableNames.h"
#include "foundation/DirectoryList.h"
#include "foundation/ILogger.h"
#include "foundation/KAbortScope.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/LocalPath.h"
#include "foundation/ResultCode.h"
#include "projects/core/LayoutLog.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

namespace {

FSTimes TimesOf(const struct stat& info)
{
    // The platform keeps no creation time; the status-change time stands in.
    return FSTimes(info.st_ctime, info.st_mtime, info.st_atime);
}

// The components of a local folder path, outermost first.
std::vector<KString> FolderComponents(const KString& folderPath)
{
    std::vector<KString> names;
    KString current;
    for (int i = 0; i < folderPath.GetLength(); ++i) {
        const char16_t unit = folderPath.UnitAt(i);
        // Empty components are dropped, so leading, doubled and trailing slashes do no harm:
        // "/srv//music/" gives "srv" and "music".
        if (unit == u'/') {
            if (!current.IsEmpty())
                names.push_back(current);
            current = KString();
        } else {
            current += unit;
        }
    }
    if (!current.IsEmpty())
        names.push_back(current);
    return names;
}

// The settings of the options record that the layout depends on.
bool SameLayoutOptions(const ProjectOptions& a, const ProjectOptions& b)
{
    // The label and boot image are compared over their whole fixed-size fields, so a difference
    // behind the end of the text also counts as a change.
    return std::memcmp(a.VolumeLabel, b.VolumeLabel, sizeof a.VolumeLabel) == 0 && a.WriteMethod == b.WriteMethod &&
           a.Joliet == b.Joliet && a.Bootable == b.Bootable &&
           std::memcmp(a.BootImage, b.BootImage, sizeof a.BootImage) == 0 && a.AutoErase == b.AutoErase &&
           a.RockRidge == b.RockRidge && a.PadDataTracks == b.PadDataTracks;
}

}  // namespace

DataProject::DataProject(CallBacks* context) : IProject(context) {}

DataProject::~DataProject() = default;

// ---------------------------------------------------------------------------
// State

void DataProject::MarkPrepared()
{
    // Options and revision are recorded together, as the state the finished layout belongs to.
    // Prepare clears the revision before it starts, so a failed layout leaves none behind.
    preparedOptions_ = ReadOptions();
    preparedRevision_ = GetRevision();
}

// Settings outside SameLayoutOptions, such as CacheSize or TestBurn, may change after Prepare
// without a new layout, since the task-list steps read the options afresh.
bool DataProject::LayoutOptionsChanged() const { return !SameLayoutOptions(preparedOptions_, ReadOptions()); }

void DataProject::SetImportedDiscID(std::unique_ptr<DrvLib::IDiscID> id, std::optional<std::uint64_t> imageState)
{
    importedDisc_ = std::move(id);
    // Tests the member, not id, which is empty after the move. Without a disc the image state is
    // dropped too, so a state can't outlast the disc it describes.
    importedImageState_ = importedDisc_ ? imageState : std::nullopt;
}

int DataProject::ResetOptions()
{
    return Edit([&] { return SetOptions(DataOptionDefaults()); });
}

int DataProject::ImportSession(const FileSys::Directory* root)
{
    if (root == nullptr)
        return Result::BadParameter;
    // The project takes a copy, so the caller keeps its own tree and later changes to either don't
    // reach the other.
    ReplaceRoot(std::unique_ptr<FileSys::Directory>(root->Clone()));
    return 0;
}

// ---------------------------------------------------------------------------
// Tree operations

int DataProject::DoCreateDirectory(FileSys::Directory* directory, const KString& name)
{
    FileSys::Directory* node = FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory);
    if (!directory->AddChild(name, node)) {
        GetLogger()->Log(LogLevel::Normal, "Error: the directory cannot be created: " + name);
        return Result::FileExists;
    }
    // The host is told the name and path the node ended up with, which differ from the requested
    // name when a clash made AddChild choose another.
    if (CallBacks* sink = GetSDKContext())
        sink->OnCreateDir(node->GetName(), node->GetFullPath(), KString(), KString());
    return 0;
}

int DataProject::DoRemoveDirectory(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    return DeleteNode(directory, child);
}

int DataProject::DoRemoveFile(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    return DeleteNode(directory, child);
}

int DataProject::DoMoveDirectory(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                                 const KString& newName)
{
    return MoveNode(from, child, to, newName);
}

int DataProject::DoMoveFile(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                            const KString& newName)
{
    return MoveNode(from, child, to, newName);
}

int DataProject::DeleteNode(FileSys::Directory* directory, FileSys::Directory::iterator child)
{
    // RemoveChild takes the node out of the directory and returns it, so it has to be freed here.
    delete directory->RemoveChild(child);
    return 0;
}

int DataProject::MoveNode(FileSys::Directory* from, FileSys::Directory::iterator child, FileSys::Directory* to,
                          const KString& newName)
{
    // Copied now because the node may be gone when the name is needed again, for the log and for
    // putting the backup back.
    const KString oldName = (*child)->GetName();
    // The target deletes a node whose name it cannot make unique; a copy
    // then goes back to where the node was.
    std::unique_ptr<FileSys::FSObject> backup;
    // The copy has to be made before the node is handed over, and is limited to the case where the
    // target already holds the name, since cloning a folder can mean a whole subtree. After a
    // failed move the entry in the old place is this clone, so pointers to the former node are no
    // longer valid.
    if (to->FindExact(newName) != nullptr)
        backup.reset((*child)->Clone());
    FileSys::FSObject* node = from->RemoveChild(child);
    if (to->AddChild(newName, node))
        return 0;
    GetLogger()->Log(LogLevel::Normal, "Error: the entry cannot be moved: " + oldName);
    if (backup != nullptr)
        from->AddChild(oldName, backup.release());
    return Result::FileExists;
}

int DataProject::DoSetAttribute(FileSys::FSObject* node, const FileSys::AttributeKey& key,
                                std::unique_ptr<FileSys::IAttribute> attribute)
{
    node->RemoveAttribute(key);
    // The node owns the attribute once SetAttribute returns true; the pointer is released only
    // then, otherwise it is freed on return.
    if (node->SetAttribute(key, attribute.get()))
        attribute.release();
    return 0;
}

int DataProject::DoSetFileAttributes(FileSys::FSObject* node, std::uint32_t attributes)
{
    node->SetAttributes(attributes);
    return 0;
}

int DataProject::DoSetFileTimes(FileSys::FSObject* node, const FSTimes& times)
{
    node->SetTimes(times);
    return 0;
}

// ---------------------------------------------------------------------------
// Adding files and folders

FileSys::Directory* DataProject::Place(FileSys::Directory* directory, const KString& folderPath, int placement)
{
    // Placement picks how much of the source path is rebuilt below directory. For
    // "/srv/music/live/", 1 gives srv/music/live, 2 gives live alone, and other values give
    // nothing, so the entry goes straight into directory.
    std::vector<KString> names = FolderComponents(folderPath);
    if (placement == 2 && names.size() > 1)
        names.erase(names.begin(), names.end() - 1);
    else if (placement != 1 && placement != 2)
        names.clear();
    for (const KString& name : names) {
        FileSys::FSObject* existing = directory->FindExact(name);
        if (existing == nullptr) {
            if (CreateDirectory(directory, name) != 0)
                return nullptr;
            // Looked up again because CreateDirectory returns a code and not the node.
            existing = directory->FindExact(name);
            if (existing == nullptr)
                return nullptr;
        }
        directory = existing->AsDirectory();
        if (directory == nullptr)
            return nullptr;  // the name belongs to a file
    }
    return directory;
}

int DataProject::DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name, int placement)
{
    return AddSourceFile(directory, sourcePath, name, placement, false, 0, 0);
}

int DataProject::DoAddFilePart(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                               int placement, std::int64_t offset, std::int64_t length)
{
    return AddSourceFile(directory, sourcePath, name, placement, true, offset, length);
}

int DataProject::AddSourceFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                               int placement, bool part, std::int64_t offset, std::int64_t length)
{
    directory = Place(directory, GetLocalDirectoryPart(sourcePath), placement);
    if (directory == nullptr)
        return Result::InvalidDestinationPath;

    // A file of the folder walk was examined there already.
    const bool walked = walkedFile_ != nullptr && sourcePath == *walkedFile_->path;
    struct stat info {};
    if (walked) {
        info = *walkedFile_->info;
    } else {
        if (stat(sourcePath.GetAnsi(), &info) != 0 || !S_ISREG(info.st_mode)) {
            GetLogger()->Log(LogLevel::Normal, "Error: not a regular file: " + sourcePath);
            return Result::InvalidSourcePath;
        }
        // A file of /proc or /sys tells its size only as it is read: it would
        // be burned cut or empty.
        if (KFile::IsOnPseudoFileSystem(sourcePath)) {
            GetLogger()->Log(LogLevel::Normal,
                             "Error: the size of the file is not known before it is read: " + sourcePath);
            return Result::InvalidSourcePath;
        }
    }
    std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // For a part, a negative length means up to the end of the source. With 1000 bytes and offset
    // 400, length -1 becomes 600, 600 is accepted and 601 refused; offset 1000 is allowed and
    // gives an empty part. Comparing length with sourceSize - offset, instead of adding the two,
    // keeps a huge length from overflowing.
    if (part) {
        const auto sourceSize = static_cast<std::int64_t>(size);
        if (offset < 0 || offset > sourceSize)
            return Result::BadParameter;
        if (length < 0)
            length = sourceSize - offset;
        if (length > sourceSize - offset)
            return Result::BadParameter;
        size = static_cast<std::uint64_t>(length);
    }

    // For a walked file the node is built from the folder string that its neighbours share plus
    // its own name, instead of a full path for each file. Its size is the part's length when a
    // part is added.
    FileSys::File* node = walked ? FileSys::NewFile(*walkedFile_->folder, *walkedFile_->name, TimesOf(info), 0, size)
                                 : FileSys::NewFile(sourcePath, TimesOf(info), 0, size);
    // CreateFileItem looks for this attribute later to read from the offset; without it the file
    // would be burned from its first byte.
    if (part)
        node->SetAttribute(FileSys::AttrKeys::PartialFileAttr,
                           new FileSys::PartialFileAttr(static_cast<std::uint64_t>(offset)));
    FileSys::AttachStreamDirectory(node, sourcePath);
    if (!directory->AddChild(name, node)) {
        GetLogger()->Log(LogLevel::Normal, "Error: the file name cannot be used: " + name);
        return Result::FileExists;
    }
    if (CallBacks* sink = GetSDKContext())
        sink->OnAddFile(sourcePath, node->GetFullPath(), KString(), KString(), info.st_mtime, info.st_mode,
                        static_cast<std::int64_t>(size));
    return 0;
}

bool DataProject::IsBeingWalked(dev_t device, ino_t inode) const
{
    // Device and inode identify a folder whatever path led to it, so a symbolic link back to a
    // folder being walked is found although the paths differ.
    for (const FolderId& id : walk_) {
        if (id.device == device && id.inode == inode)
            return true;
    }
    return false;
}

bool DataProject::IsOnPseudoFileSystem(const KString& path, const struct stat& info)
{
    // The verdict is kept for the last device seen, so a run of files on one file system costs one
    // query; a file on another device replaces it. DoAddDirectoryTree clears it at the start of
    // each walk.
    if (!lastDevice_ || lastDevice_->device != info.st_dev)
        lastDevice_ = DeviceVerdict{info.st_dev, KFile::IsOnPseudoFileSystem(path)};
    return lastDevice_->pseudo;
}

FileSys::Directory* DataProject::SubfolderFor(FileSys::Directory* directory, const KString& name)
{
    // A directory of that name already in the project is reused, so adding two folders of the same
    // name merges their contents.
    FileSys::FSObject* existing = directory->FindExact(name);
    if (existing != nullptr && existing->AsDirectory() != nullptr)
        return existing->AsDirectory();
    // A file holds the name: the new directory gets the clash name; it is the
    // one child that was not there before.
    const std::set<const FileSys::FSObject*> before(directory->begin(), directory->end());
    if (CreateDirectory(directory, name) != 0)
        return nullptr;
    for (FileSys::FSObject* child : *directory) {
        if (child->AsDirectory() != nullptr && before.count(child) == 0)
            return child->AsDirectory();
    }
    return nullptr;
}

namespace {

// A folder listing freed with its scope.
struct Listing {
    DirectoryList list;
    ~Listing() { FreeDirectoryList(&list); }
};

// 0 when the folder can be opened, else why not (errno).
int FolderOpenError(const KString& path)
{
    DIR* folder = opendir(path.GetAnsi());
    if (folder == nullptr)
        return errno;
    closedir(folder);
    return 0;
}

// The shared copy of folder: the one in shared while it holds that text,
// else a new one.
const std::shared_ptr<const KString>& SharedFolder(std::shared_ptr<const KString>& shared, const KString& folder)
{
    // The files of one folder listing have the same parent text, so a thousand of them hold one
    // string between them. The result refers to the caller's own pointer, which must outlive its
    // use.
    if (shared == nullptr || *shared != folder)
        shared = std::make_shared<const KString>(folder);
    return shared;
}

// Why an entry that stat or opendir refused cannot be added.
const char* UnreadableReason(int error) { return error == ENAMETOOLONG ? "its path is too long" : "it cannot be read"; }

}  // namespace

void DataProject::LeaveOut(const KString& path, const char* reason, int code, int* leftOut)
{
    const KString text = "Left out of the project, " + KString(reason) + ": " + path;
    GetLogger()->Log(LogLevel::Warning, text);
    if (CallBacks* sink = GetSDKContext())
        sink->QueueInfoText(text, 0);
    // The first reason's code is kept and later ones are just logged. It becomes the return value
    // of DoAddDirectoryTree, while the walk goes on with the next entry.
    if (*leftOut == 0)
        *leftOut = code;
}

int DataProject::DoAddDirectoryTree(FileSys::Directory* directory, const KString& sourceFolder, const KString& fileMask,
                                    std::uint32_t attributes, bool recursive, int placement)
{
    KString folder = sourceFolder;
    AddTrailingSlash(folder);
    // With placement 0 the folder's contents go directly into directory and the folder itself gets
    // no node.
    if (placement != 0) {
        directory = Place(directory, folder, placement);
        if (directory == nullptr)
            return Result::InvalidDestinationPath;
    }
    const KString mask = fileMask.IsEmpty() ? KString("*") : fileMask;

    Listing listing;
    const int listed = ListDirectory((folder + mask).GetAnsi(), &listing.list);
    if (listed == Result::FileNotOpened) {
        GetLogger()->Log(LogLevel::Normal, "Error: the folder cannot be read: " + folder);
        return Result::FileNotOpened;
    }
    // Any other code fails the call for the top folder, whereas WalkSubfolder adds an empty
    // directory if the folder itself can be opened.
    if (listed != 0) {
        GetLogger()->Log(LogLevel::Normal, "Error: the folder cannot be listed: " + folder + mask);
        return Result::InvalidSourcePath;
    }
    int leftOut = 0;
    lastDevice_.reset();
    // A non-zero result from here on doesn't mean that nothing was added: the entries that could
    // be read are in the tree, and the code tells why the first of the others is not.
    WalkListing(directory, folder, listing.list, mask, attributes, recursive, &leftOut);
    return leftOut;
}

void DataProject::WalkListing(FileSys::Directory* directory, const KString& folder, const DirectoryList& list,
                              const KString& mask, std::uint32_t attributes, bool recursive, int* leftOut)
{
    struct stat self {};
    // The folder stays on walk_ while its entries and their subfolders are handled. If stat fails
    // nothing is pushed, and tracked keeps the end of the method from popping the entry of an
    // outer folder.
    const bool tracked = stat(folder.GetAnsi(), &self) == 0;
    if (tracked)
        walk_.push_back({self.st_dev, self.st_ino});

    std::shared_ptr<const KString> shared;  // the folder part of the files' paths, one copy for them all
    for (int i = 0; i < list.count; ++i) {
        const KString entryPath(list.names[i]);
        KString parentPart;
        KString name;
        SplitLocalPath(entryPath, parentPart, name);
        if (name.IsEmpty() || IsDotName(name))
            continue;
        struct stat info {};
        // stat follows symbolic links, so a link to a file or folder is added as what it points
        // to, and a dangling link ends up in LeaveOut. errno is read at once, before another call
        // can change it.
        if (stat(list.names[i], &info) != 0) {
            LeaveOut(entryPath, UnreadableReason(errno), Result::FileNotOpened, leftOut);
        } else if (S_ISDIR(info.st_mode)) {
            // Without recursive, subfolders are passed over silently; they don't count as left
            // out.
            if (recursive)
                WalkSubfolder(directory, entryPath, info, mask, attributes, leftOut);
        } else if (!S_ISREG(info.st_mode)) {
            // Pipes, sockets and device nodes end here. This test comes before the one for pseudo
            // file systems, so that one sees regular files alone.
            LeaveOut(entryPath, "not a regular file", Result::InvalidSourcePath, leftOut);
        } else if (IsOnPseudoFileSystem(entryPath, info)) {
            LeaveOut(entryPath, "its size is not known before it is read", Result::InvalidSourcePath, leftOut);
        } else if (const int added = AddWalkedFile(directory, entryPath, name,
                                                   {&entryPath, &info, &SharedFolder(shared, parentPart), &name});
                   added != 0) {
            LeaveOut(entryPath, added == Result::FileExists ? "its name is taken in the project" : "it cannot be added",
                     added, leftOut);
        }
    }

    if (tracked)
        walk_.pop_back();
}

int DataProject::AddWalkedFile(FileSys::Directory* directory, const KString& path, const KString& name,
                               const WalkedFile& file)
{
    // Points to an object that lives just for this call, so Reset clears it on every way out, an
    // exception included. AddSourceFile uses it if the path matches, which saves a second stat and
    // a second check of the file system.
    walkedFile_ = &file;
    struct Reset {
        const WalkedFile*& file;
        ~Reset() { file = nullptr; }
    } reset{walkedFile_};
    // Placement 0, because directory is already the project folder that matches the file's source
    // folder.
    return AddFile(directory, path, name, 0);
}

void DataProject::WalkSubfolder(FileSys::Directory* directory, const KString& entryPath, const struct stat& info,
                                const KString& mask, std::uint32_t attributes, int* leftOut)
{
    // Checked before listing, or a link such as /srv/a/loop pointing to /srv/a would be followed
    // without end. The same folder reached twice by separate ways is still added twice, as just
    // the folders on the current path are compared.
    if (IsBeingWalked(info.st_dev, info.st_ino)) {
        LeaveOut(entryPath, "it leads back into a folder being added", Result::InvalidSourcePath, leftOut);
        return;
    }
    const KString folder = entryPath + "/";
    // Listed before its directory is made: a folder that cannot be read (or
    // whose reading fails partway) is left out whole rather than burned empty
    // or in part. One where nothing matches the mask is added empty.
    Listing listing;
    const int listed = ListDirectory((folder + mask).GetAnsi(), &listing.list);
    if (listed == Result::FileNotOpened) {
        LeaveOut(entryPath, "it cannot be read", Result::FileNotOpened, leftOut);
        return;
    }
    if (listed != 0) {
        // A failed listing can mean an unreadable folder or one without a match. Opening the
        // folder tells them apart: an error leaves it out, success lets the empty directory be
        // made.
        if (const int error = FolderOpenError(folder)) {
            LeaveOut(entryPath, UnreadableReason(error), Result::FileNotOpened, leftOut);
            return;
        }
    }
    KString parentPart;
    KString name;
    SplitLocalPath(entryPath, parentPart, name);
    FileSys::Directory* child = SubfolderFor(directory, name);
    if (child == nullptr) {
        LeaveOut(entryPath, "its folder cannot be created in the project", Result::CommandFailed, leftOut);
        return;
    }
    // Passes true because WalkListing comes here just for recursive walks; the mask then applies
    // at each depth.
    WalkListing(child, folder, listing.list, mask, attributes, true, leftOut);
}

// ---------------------------------------------------------------------------
// Layout steps

int DataProject::Prepare(DrvLib::MMDevice* recorder)
{
    // Cleared before the first check, so that an early return or an exception from the layout
    // doesn't leave an older layout counted as current.
    preparedRevision_.reset();
    if (GetRoot()->GetChildCount() == 0) {
        GetLogger()->Log(LogLevel::Error, KString("The project holds no file or folder."));
        return Result::NotAllowed;
    }
    // The names written for names that are no UTF-8 are told of once the
    // layout stands.
    FileSys::UndecodableNames names;
    const int result = LayOutFor(recorder);
    if (result == 0) {
        names.Log(*GetLogger());
        MarkPrepared();
    }
    return result;
}

std::uint32_t DataProject::MediumRoom(DrvLib::MMDevice& recorder, std::uint32_t start)
{
    // A start of 0 means the session begins the disc, empty or about to be erased, so the full
    // capacity counts; behind existing sessions it is the free space.
    return start != 0 ? DrvLib::GetFreeSectors(recorder) : DrvLib::GetMediumCapacity(recorder);
}

std::uint32_t DataProject::SessionRoom(DrvLib::MMDevice& recorder, std::uint32_t start)
{
    // The room for the session's own data, which can be less than what the medium reports. The
    // subtraction is bounded by room, since an unsigned value would otherwise wrap to a huge one
    // on a nearly full disc.
    std::uint32_t room = MediumRoom(recorder, start);
    // Track at once a CD recorder ends the session's track with its run-out,
    // which the medium must hold too.
    if (recorder.GetMediumType().IsCD() && ReadOptions().WriteMethod == QLN_WRITE_TAO)
        room -= std::min<std::uint32_t>(room, DrvLib::kTrackAtOnceRunOut);
    // The session must also end by kLastSessionEnd. The inner min makes a start beyond that limit
    // give 0 instead of wrapping.
    return std::min(room, FileSysImage::kLastSessionEnd - std::min(start, FileSysImage::kLastSessionEnd));
}

int DataProject::CheckSessionFits(DrvLib::MMDevice& recorder, std::uint32_t start, std::uint64_t sectors)
{
    const std::uint32_t room = SessionRoom(recorder, start);
    return sectors <= room ? 0 : SessionTooLarge(recorder, start, sectors - room);
}

int DataProject::SessionTooLarge(DrvLib::MMDevice& recorder, std::uint32_t start, std::uint64_t over)
{
    // The message sets the excess against the medium's plain room, so that its two figures differ
    // by exactly the excess. If the medium has 1000 sectors and the session may use 990 of them,
    // 1005 sectors are 15 over and are reported as 1015 sectors with 1000 free.
    const std::uint32_t room = MediumRoom(recorder, start);
    return TooMuchData(std::uint64_t{room} + over, room);
}

int DataProject::TooMuchData(std::uint64_t sectors, std::uint32_t room)
{
    GetLogger()->LogFormat(LogLevel::Normal, "Error: Too much data for this mode (%llu sectors, %u free)",
                           static_cast<unsigned long long>(sectors), room);
    return Result::TooMuchDataForMode;
}

int DataProject::LayoutFailed(const char* layout, const KException& e, DrvLib::MMDevice& recorder)
{
    // A layout that ran out of space and knows by how much is reported with sector figures; other
    // failures, and a lack of space without a figure, are logged with their cause.
    if (e.GetCode() != Result::TooMuchDataForMode || e.GetSectorsOver() == 0) {
        GetLogger()->Log(LogLevel::Normal,
                         KString("Error: the ") + layout + " layout failed: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
    std::uint32_t start = 0;
    // The start serves just to work out the figures in the message, so a failure to get it falls
    // back to 0 and the call still returns the lack of space.
    if (GetSessionStart(&recorder, &start) != 0)
        start = 0;
    return SessionTooLarge(recorder, start, e.GetSectorsOver());
}

void DataProject::CollectFiles(FileList& files, FileSys::Directory* directory)
{
    KAbortScope::ThrowIfRequested();
    files.reserve(files.size() + directory->GetChildCount());
    // The files of a folder come before those of its subfolders. For a root with b.txt, a folder x
    // holding c.txt, and d.txt, the order is b.txt, d.txt, c.txt.
    for (FileSys::FSObject* child : *directory) {
        FileSys::File* file = child->AsFile();
        if (file != nullptr && !file->HasNoSourcePath())
            files.push_back(file);
    }
    for (FileSys::FSObject* child : *directory) {
        if (FileSys::Directory* sub = child->AsDirectory())
            CollectFiles(files, sub);
    }
    // The root is the one directory without a parent, so sorting happens once, after the recursion
    // has gathered the whole list, and not for each subfolder.
    if (directory->GetParent() == nullptr)
        SortFiles(files);
}

void DataProject::SortFiles(FileList& files)
{
    CallBacks* sink = GetSDKContext();
    // Without a host callback for comparing, or with fewer than two files, the order of the tree
    // stays.
    if (sink == nullptr || files.size() < 2 || sink->GetCompareFilesForArrangementEventCallback(nullptr) == nullptr)
        return;
    auto comesFirst = [sink](const FileSys::File* a, const FileSys::File* b) {
        KAbortScope::ThrowIfRequested();
        FileInfo first;
        FileInfo second;
        a->GetFileInfo(&first);
        b->GetFileInfo(&second);
        return sink->CompareFilesForArrangement(&first, &second);
    };
    // Bottom-up merge sort: an element of the right run goes first only when
    // the host says so, which keeps the order stable whatever the answers.
    FileList buffer(files.size());
    // Each pass merges neighbouring sorted runs of width files into runs twice as long: five files
    // are in order after the passes with width 1, 2 and 4.
    for (std::size_t width = 1; width < files.size(); width *= 2) {
        for (std::size_t left = 0; left < files.size(); left += 2 * width) {
            // Both ends are cut to the list's length. With five files, width 2 and left 4, middle
            // and right are both 5, so the last file has no partner run and is copied across.
            const std::size_t middle = std::min(left + width, files.size());
            const std::size_t right = std::min(left + 2 * width, files.size());
            std::size_t i = left;
            std::size_t j = middle;
            std::size_t out = left;
            while (i < middle && j < right)
                buffer[out++] = comesFirst(files[j], files[i]) ? files[j++] : files[i++];
            while (i < middle)
                buffer[out++] = files[i++];
            while (j < right)
                buffer[out++] = files[j++];
        }
        // The merged pass is in buffer; swapping makes it the input of the next one and leaves the
        // final order in files.
        files.swap(buffer);
    }
}

std::uint32_t DataProject::AssignFileLBAs(const FileList& files, std::uint32_t first)
{
    // Files are laid end to end from first: with first at 100 and files of 3 and 5 sectors, they
    // start at 100 and 103, and the result is 8. The sum is kept in 64 bits so that passing the
    // 32-bit limit is noticed instead of wrapping to a low address.
    std::uint64_t current = first;
    for (FileSys::File* file : files) {
        KAbortScope::ThrowIfRequested();
        if (file->HasNoSourcePath())
            continue;
        if (current > 0xFFFFFFFFull)
            throw KException(Result::TooMuchDataForMode, KString("Too much data for this mode"));
        file->SetLocation(static_cast<std::uint32_t>(current));
        current += FileDataSectors(file->GetSize());
    }
    // The loop tests the address before placing a file, so the end of the last one has to be
    // tested here.
    if (current > 0xFFFFFFFFull)
        throw KException(Result::TooMuchDataForMode, KString("Too much data for this mode"));
    return static_cast<std::uint32_t>(current - first);
}

IBurnItem* DataProject::CreateFileItem(FileSys::File* file)
{
    if (auto* part = file->GetAttributeAs<FileSys::PartialFileAttr>(FileSys::AttrKeys::PartialFileAttr))
        return CreateFileItemRange(file, GetSDKContext(), part->GetOffset(), file->GetSize());
    return ::CreateFileItem(file, GetSDKContext());
}

void DataProject::AddImageItems(FileSysImage& image, const FileList& files, std::uint32_t pad,
                                std::uint32_t leadingBlank)
{
    // Items are queued in disc order: leading blank, file system head, files, padding, tail. The
    // list must be the one given to AssignFileLBAs, unchanged, or the data would not lie at the
    // addresses set in the nodes.
    if (leadingBlank > 0)
        image.AddItem(CreatePregapItem(leadingBlank, kImageSectorSize));
    image.AddItem(CreateFileSysItem(&image, Projects::FileSysItem::kHead));
    for (FileSys::File* file : files)
        image.AddItem(CreateFileItem(file));
    if (pad > 0)
        image.AddItem(CreatePregapItem(pad, kImageSectorSize));
    image.AddItem(CreateFileSysItem(&image, Projects::FileSysItem::kTail));
}

void DataProject::SetDataWriteParameters(DrvLib::MMDevice* recorder)
{
    constexpr std::uint8_t kDataBlockMode1 = 8;  // MMC mode page 05h data block type
    const ProjectOptions options = ReadOptions();
    DrvLib::SetupWriteParameters(*recorder, options.TestBurn != 0, options.UnderrunProtection != 0,
                                 options.Finalize == 0, recorder->GetMediumType(), kDataBlockMode1, KString(),
                                 KString());
}

int DataProject::GetSessionStart(DrvLib::MMDevice* recorder, std::uint32_t* start)
{
    // A rewritable medium that is to be erased starts at 0 whatever it holds now; otherwise the
    // recorder is asked for the next writable address, and its failure code is passed on.
    const ProjectOptions options = ReadOptions();
    // GetOptions reads AutoErase as unset while an imported disc is
    // continued, so a continued disc is never laid out from sector 0.
    if (options.AutoErase == 1 && recorder->GetMediumType().IsRewritable()) {
        *start = 0;
        return 0;
    }
    return DrvLib::GetNextWritableAddress(*recorder, start, GetLogger());
}

// ---------------------------------------------------------------------------
// Task list

int DataProject::AddWriteTask(DrvLib::MMDevice* recorder, TaskList* list, FileSysImage& image,
                              const WriteParams& params, PostBurnTasks* postBurn)
{
    const ProjectOptions options = ReadOptions();
    ICacher* cacher = CreateDataProjectCacher(static_cast<std::uint32_t>(options.CacheSize), GetSize(),
                                              &image.GetItems(), GetSDKContext());
    ITask* task = CreateWriteTask(recorder->GetMediumType(), cacher, params, GetSDKContext(), postBurn);
    // A null task is how CreateWriteTask reports a medium type it has no writer for.
    if (task == nullptr) {
        GetLogger()->Log(LogLevel::Normal, "Error: Medium is not supported by current project");
        return Result::MediumNotSupportedByProject;
    }
    list->AddTask(task);
    return 0;
}

int DataProject::AddDiscAtOnceTask(DrvLib::MMDevice* recorder, TaskList* list, const WriteParams& params)
{
    // One Mode 1 track behind a two-second pregap, read from the image's
    // items where they are (the project outlives the job).
    const std::uint32_t start = image_.GetBegin();
    CDTrackList tracks;
    tracks.start = static_cast<std::int32_t>(start);
    // Track numbers go on across sessions: behind a disc whose last track is 3, this one becomes
    // 4. A start of 0 gives 1 without asking the recorder, because tracks on a disc about to be
    // erased don't count.
    tracks.firstTrack = static_cast<std::uint8_t>(start == 0 ? 1 : DrvLib::GetLastTrackNumber(*recorder) + 1);
    CDTrack track;
    track.form = CDTrackForm::Mode1;
    for (const auto& item : image_.GetItems())
        track.items.emplace_back(new BorrowedItem(item.get()));
    tracks.tracks.push_back(std::move(track));
    const ProjectOptions options = ReadOptions();
    // Task creation reports failure by exception, which is turned into a result code here like the
    // other failures of CreateTaskList.
    try {
        list->AddTask(CreateDAOTaskForTracks(tracks, static_cast<std::uint32_t>(options.CacheSize), params,
                                             GetSDKContext(), options.WriteMethod));
    } catch (const KException& e) {
        GetLogger()->Log(LogLevel::Normal,
                         "Error: the session-at-once write cannot be made: " + FailureCause(e, GetSDKContext()));
        return e.GetCode();
    }
    return 0;
}

int DataProject::CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list)
{
    if (!IsPrepared() || LayoutOptionsChanged()) {
        GetLogger()->Log(LogLevel::Normal, "Error: project is not prepared.");
        return Result::NotAllowed;
    }
    const ProjectOptions options = ReadOptions();

    const WriteParams params = MakeWriteParams(recorder, static_cast<std::int32_t>(image_.GetBegin()));

    // The caller's pointer must be null or hold a list that may be deleted. When a later step
    // fails, the new list stays in *list and still belongs to the caller.
    delete *list;
    *list = new TaskList(JobFlagsOf(options), GetSDKContext());

    // A project that lets the host choose no write method writes track at
    // once (its options read the method as unset).
    const bool trackAtOnce = (GetOptionMask() & OptionBit::kWriteMethod) == 0 || options.WriteMethod == 0;
    // Both ways fill the same list, and a failure returns before a verifier is made.
    const int result = trackAtOnce ? CreateTAOTasks(recorder, list, params) : CreateDAOTasks(recorder, list, params);
    if (result != 0)
        return result;
    IVerifier* verifier = CreateVerifier();
    // A project without a verification (Blu-ray) still takes the option.
    if (verifier == nullptr && (GetOptionMask() & OptionBit::kVerifyAfterBurn) != 0 && options.VerifyAfterBurn != 0)
        GetLogger()->Log(LogLevel::Notice, "Notice: VerifyAfterBurn is set, but this project type has no "
                                           "verification: the burn is not read back.");
    (*list)->SetVerifier(verifier);
    return 0;
}

DrvLib::IDiscID* ImportedDiscOf(IProject& project)
{
    // Projects of other types give null, as does a data project without an imported disc. The
    // project keeps ownership of the returned ID.
    auto* data = dynamic_cast<DataProject*>(&project);
    return data != nullptr ? data->GetImportedDiscID() : nullptr;
}

std::optional<std::uint64_t> ImportedImageStateOf(IProject& project)
{
    auto* data = dynamic_cast<DataProject*>(&project);
    return data != nullptr ? data->GetImportedImageState() : std::nullopt;
}

}  // namespace Projects
