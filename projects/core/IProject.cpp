/*
 * Serves the host's requests on a project: paths are resolved to nodes, names are checked, and an
 * accepted tree operation goes to the FileTree overload that takes nodes, which runs it as an edit
 * and raises the revision. PrepareForJob compares that revision and the options with those of the
 * layout before, to tell the log whether the same job is being laid out again. The options sit in
 * one record that is set and read through the type's mask, and MakeWriteParams derives the
 * settings of a burn from them.
 */
#include "projects/core/IProject.h"

#include <cstring>
#include <thread>

#include "devices/recorder/MMDevice.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/IImage.h"
#include "foundation/ILogger.h"
#include "foundation/KDiscPath.h"
#include "foundation/KLogger.h"
#include "foundation/LocalPath.h"
#include "foundation/PathHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/core/SideInterfaces.h"
#include "projects/options/OptionsFile.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

namespace {

// A name that can stand for a node: not empty, not "." or "..", and free of
// the separator of project paths (a local file name may hold one).
bool IsNodeName(const KString& name) { return !name.IsEmpty() && !IsDotName(name) && name.Find(u'\\') < 0; }

// Appends name to a folder's project path with one separator between them.
KString JoinDiscPath(const KString& folder, const KString& name)
{
    KString path = folder;
    // The root "\" and "a.txt" give "\a.txt", the folder "\music" gives "\music\a.txt". The test
    // for an empty path comes first because UnitAt would otherwise be asked for index -1.
    if (path.IsEmpty() || path.UnitAt(path.GetLength() - 1) != u'\\')
        path += u'\\';
    path += name;
    return path;
}

// True when directory is node itself or lies below it.
bool IsWithin(const FileSys::Directory* directory, const FileSys::FSObject* node)
{
    // Climbs the parent links and compares node addresses, starting with directory itself, so a
    // folder counts as lying within itself; a null directory gives false.
    for (const FileSys::FSObject* step = directory; step != nullptr; step = step->GetParent()) {
        if (step == node)
            return true;
    }
    return false;
}

}  // namespace

bool IsDotName(const KString& name) { return name == u"." || name == u".."; }

IProject::IProject(CallBacks* context) : FileTree(context)
{
    // Clears the padding between the fields along with the fields, since PrepareForJob compares
    // the record byte by byte.
    std::memset(&options_, 0, sizeof options_);
    ResetOptionsRecord(options_);
}

IProject::~IProject() = default;

MediumType IProject::GetImageMediumType() { return MediumType(MediumType::kCDRW); }

ILogger* IProject::GetLogger() const
{
    // Outside a PrepareForJob the member holds the default id, which no running thread has, so the
    // test fails and the sink's logger is used. Other threads get the sink's logger even while a
    // layout runs.
    if (layoutThread_.load() == std::this_thread::get_id())
        return &layoutLog_;
    return SinkLogger();
}

int IProject::RefuseMedium(const MediumType& medium) const
{
    GetLogger()->Log(LogLevel::Error, "Medium is not supported by current project: " + medium.GetName());
    return Result::WrongMedium;
}

ILogger* IProject::SinkLogger() const
{
    CallBacks* sink = GetSDKContext();
    return sink != nullptr ? sink->GetLogger() : KLogger::Instance();
}

// ---------------------------------------------------------------------------
// Layouts of a job

int IProject::PrepareForJob(DrvLib::MMDevice* recorder)
{
    // Another job's layout once the project or its options changed.
    const bool sameJob = layoutOf_ && layoutOf_->revision == GetRevision() &&
                         std::memcmp(&layoutOf_->options, &options_, sizeof options_) == 0;
    // sameJob has to be worked out before layoutOf_ is replaced below. If the last layout was made
    // at revision 7, another at 7 with equal options is the same job; after one edit the revision
    // is 8 and it is a new one. The inputs are recorded before Prepare runs, so an edit made by
    // Prepare itself also makes the next layout a new job.
    layoutLog_.BeginLayout(SinkLogger(), sameJob);
    layoutOf_ = LayoutInputs{GetRevision(), options_};
    // The destructor puts the default id back even when Prepare throws; otherwise later messages
    // from this thread would keep going to the layout log.
    struct OnThisThread {
        std::atomic<std::thread::id>& thread;
        explicit OnThisThread(std::atomic<std::thread::id>& t) : thread(t) { thread.store(std::this_thread::get_id()); }
        ~OnThisThread() { thread.store(std::thread::id()); }
    } scope(layoutThread_);
    return Prepare(recorder);
}

// Without recorded inputs the next PrepareForJob finds sameJob false, even if neither the tree nor
// the options changed.
void IProject::BurnStarted() { layoutOf_.reset(); }

ProjectOptions IProject::ReadOptions() const
{
    ProjectOptions options;
    GetOptions(options);
    return options;
}

WriteParams IProject::MakeWriteParams(DrvLib::MMDevice* recorder, std::int32_t startAddress) const
{
    const ProjectOptions options = ReadOptions();
    WriteParams params;
    // Any value other than 0 switches a setting on.
    params.testWrite = options.TestBurn != 0;
    params.finalize = options.Finalize != 0;
    params.underrunProtection = options.UnderrunProtection != 0;
    params.performOPC = options.PerformOPC != 0;
    std::uint32_t speed = 0;
    // When the recorder reports no speed, writeSpeed keeps the value that WriteParams starts with.
    if (recorder->GetCurrentWriteSpeed(&speed))
        params.writeSpeed = speed;
    params.startAddress = startAddress;
    params.closeAndRestore = true;
    params.lbaLimit = WriteParams::kNoLbaLimit;
    return params;
}

// ---------------------------------------------------------------------------
// Options

bool IProject::ContinuesImportedDisc() const
{
    // Casts across to an interface that a project type may or may not implement; a type without it
    // gives null and so never counts as continuing a disc.
    auto* multisession = dynamic_cast<const ISupportMultisession*>(this);
    return multisession != nullptr && multisession->HoldsImportedDisc();
}

int IProject::SetOptions(const ProjectOptions& record)
{
    // Setting options is not an edit of the tree and raises no revision, which is why
    // PrepareForJob compares the option record separately.
    ApplyOptionsRecord(options_, record, GetOptionMask(), ContinuesImportedDisc());
    return 0;
}

void IProject::GetOptions(ProjectOptions& record) const
{
    record = ReadOptionsRecord(options_, GetOptionMask(), ContinuesImportedDisc());
}

int IProject::SaveOptionsFile(const KString& path)
{
    ProjectOptions record;
    GetOptions(record);
    return WriteOptionsFile(path, record, GetLogger());
}

int IProject::LoadOptionsFile(const KString& path)
{
    ProjectOptions record;
    // Reads into a local record, so a failure leaves options_ untouched. On success the values
    // pass through SetOptions and are subject to the same mask as a record from the host.
    int result = ReadOptionsFile(path, record, GetLogger());
    if (result != 0)
        return result;
    return SetOptions(record);
}

// ---------------------------------------------------------------------------
// Lookups

FileSys::FSObject* IProject::FindNode(const KString& path) const { return GetRoot()->FindByPath(KDiscPath(path)); }

FileSys::Directory* IProject::FindDirectory(const KString& path) const
{
    FileSys::FSObject* node = FindNode(path);
    return node != nullptr ? node->AsDirectory() : nullptr;
}

std::uint64_t IProject::CountFileSectors(const FileSys::Directory* directory)
{
    std::uint64_t sectors = 0;
    // Each file is rounded up on its own: 5000 bytes take 3 sectors, and two such files take 6,
    // not 5. A node that is no file is taken as a folder, which adds its contents but nothing for
    // itself.
    for (auto it = directory->begin(); it != directory->end(); ++it) {
        const FileSys::FSObject* node = *it;
        if (const FileSys::File* file = node->AsFile()) {
            if (!file->HasNoSourcePath())
                sectors += FileDataSectors(file->GetSize());
        } else {
            sectors += CountFileSectors(node->AsDirectory());
        }
    }
    return sectors;
}

// ---------------------------------------------------------------------------
// Path-based operations

int IProject::AddDirectory(const KString& sourceFolder, const KString& destination, const KString& fileMask,
                           std::uint32_t attributes, bool recursive, int placement)
{
    FileSys::Directory* directory = FindDirectory(destination);
    if (directory == nullptr)
        return Result::InvalidDestinationPath;
    return AddDirectoryTree(directory, sourceFolder, fileMask, attributes, recursive, placement);
}

int IProject::AddFile(const KString& sourcePath, const KString& destination, const KString& name, int placement)
{
    FileSys::Directory* directory = FindDirectory(destination);
    if (directory == nullptr)
        return Result::InvalidDestinationPath;
    // The order of the checks decides the code when several things are wrong: the destination is
    // reported before the source, and the source before the name.
    if (!FileExists(sourcePath))
        return Result::InvalidSourcePath;
    KString nodeName = name;
    if (nodeName.IsEmpty()) {
        KString folder;
        SplitLocalPath(sourcePath, folder, nodeName);
    }
    // Checked after the default name is filled in, because a name taken from the source can be
    // unusable too: a POSIX file called "a\b" would read as a folder and a file in a project path.
    if (!IsNodeName(nodeName))
        return Result::InvalidFileName;
    return AddFile(directory, sourcePath, nodeName, placement);
}

int IProject::CreateDirectory(const KString& name, const KString& parentPath)
{
    if (!IsNodeName(name))
        return Result::InvalidFileName;
    FileSys::Directory* parent = FindDirectory(parentPath);
    if (parent == nullptr)
        return Result::InvalidDestinationPath;
    // Returns before the tree operation starts, so asking again for an existing folder raises no
    // revision and leaves a layout current.
    if (parent->FindExact(name) != nullptr)
        return 0;
    return CreateDirectory(parent, name);
}

int IProject::RemoveDirectory(const KString& path)
{
    KString parentPath;
    KString name;
    SplitPath(KDiscPath(path), parentPath, name);
    FileSys::Directory* parent = FindDirectory(parentPath);
    if (parent == nullptr)
        return Result::InvalidDestinationPath;
    auto child = parent->Find(name);
    // An empty name is refused, so a path without a last part removes nothing. Unlike in
    // RemoveFile, the kind of the entry is not tested.
    if (name.IsEmpty() || child == parent->end())
        return Result::InvalidDestinationPath;
    return RemoveDirectory(parent, child);
}

int IProject::RemoveFile(const KString& folderPath, const KString& name)
{
    const KDiscPath directoryPath(folderPath);
    FileSys::Directory* directory = FindDirectory(directoryPath);
    if (directory == nullptr)
        return Result::InvalidDestinationPath;
    auto child = directory->Find(name);
    // The comparison with end() must stay ahead of the dereference. A folder of that name is
    // refused as well, since AsFile gives null for it.
    if (name.IsEmpty() || child == directory->end() || (*child)->AsFile() == nullptr)
        return Result::InvalidFileName;
    // Copied before the removal, because afterwards child can no longer be used and the event
    // below still needs the path.
    const KString sourcePath = (*child)->AsFile()->GetSourcePath();
    int result = RemoveFile(directory, child);
    if (result != 0)
        return result;
    // Reported only after a successful removal, when the edit has ended and the revision is
    // already raised.
    if (CallBacks* sink = GetSDKContext())
        sink->OnRemoveFile(JoinDiscPath(directoryPath, name), directoryPath, sourcePath);
    return 0;
}

int IProject::RenameFile(const KString& oldPath, const KString& newPath) { return Rename(oldPath, newPath, false); }

int IProject::RenameDirectory(const KString& oldPath, const KString& newPath) { return Rename(oldPath, newPath, true); }

// Shared by files and folders; directory says which kind oldPath must name. All checks come before
// the single move at the end, so a refusal leaves tree and revision as they were.
int IProject::Rename(const KString& oldPath, const KString& newPath, bool directory)
{
    KString oldParentPath;
    KString oldName;
    SplitPath(KDiscPath(oldPath), oldParentPath, oldName);
    KString newParentPath;
    KString newName;
    SplitPath(KDiscPath(newPath), newParentPath, newName);

    if (!IsValidPathName(newName, false))
        return Result::InvalidDestinationPath;
    // Trailing blanks are dropped, so "b  " becomes "b"; the checks below see the trimmed name,
    // which may have become empty.
    newName.TrimRight(u' ');
    if (newParentPath.IsEmpty() && newName.IsEmpty())
        return Result::BadParameter;

    FileSys::Directory* from = FindDirectory(oldParentPath);
    if (from == nullptr || oldName.IsEmpty())
        return Result::InvalidSourcePath;
    auto child = from->Find(oldName);
    // Both sides are booleans: a file fails when a folder is expected, and a folder fails when a
    // file is.
    if (child == from->end() || ((*child)->AsDirectory() != nullptr) != directory)
        return Result::InvalidSourcePath;

    // Also catches a name that is empty after trimming when a target folder was given, which the
    // test for both being empty lets through.
    if (!IsNodeName(newName))
        return Result::InvalidFileName;

    // "new.txt" alone stays in the folder of the old entry, while "\b\new.txt" goes to the folder
    // b, which must already exist.
    FileSys::Directory* to = newParentPath.IsEmpty() ? from : FindDirectory(newParentPath);
    if (to == nullptr)
        return Result::InvalidDestinationPath;
    // Compares the nodes and not the paths, so a full path that leads to the same folder is still
    // a renaming in place.
    if (to != from) {
        if (to->FindExact(newName) != nullptr)
            return Result::FileExists;
    } else if (newName == (*child)->GetName()) {
        // Nothing would change, so this succeeds without an edit and the revision stays.
        return 0;
    }
    // A folder moved into itself or below itself would leave the tree.
    if (directory && IsWithin(to, *child))
        return Result::InvalidDestinationPath;

    return directory ? MoveDirectory(from, child, to, newName) : MoveFile(from, child, to, newName);
}

int IProject::SetFileAttributes(const KString& path, std::uint32_t attributes)
{
    // FindNode does not ask for a kind, so the path may name a file or a folder.
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return Result::InvalidSourcePath;
    return SetFileAttributes(node, attributes);
}

int IProject::SetFileTimes(const KString& path, const FSTimes& times)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return Result::InvalidSourcePath;
    return SetFileTimes(node, times);
}

int IProject::SetFileUserParam(const KString& path, std::uint32_t value)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return Result::InvalidSourcePath;
    // Set on the node directly and not through Edit, so the revision stays and the next layout can
    // still count as the same job.
    node->SetUserValue(value);
    return 0;
}

int IProject::GetFileEntry(const KString& path, FileInfo& record)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return Result::InvalidSourcePath;
    node->GetFileInfo(&record);
    return 0;
}

}  // namespace Projects
