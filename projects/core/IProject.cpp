#include "projects/core/IProject.h"

#include <cstring>

#include "devices/recorder/MMDevice.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/IImage.h"
#include "foundation/KDiscPath.h"
#include "foundation/KLogger.h"
#include "foundation/LocalPath.h"
#include "foundation/PathHelpers.h"
#include "projects/core/SideInterfaces.h"
#include "projects/options/OptionsFile.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

namespace {

constexpr int kBadParameter = 2;
constexpr int kInvalidSourcePath = 8;
constexpr int kInvalidDestinationPath = 9;
constexpr int kInvalidFileName = 10;
constexpr int kFileExists = 12;

// A name that can stand for a node: not empty, not "." or "..", and free of
// the separator of project paths (a local file name may hold one).
bool IsNodeName(const KString& name) { return !name.IsEmpty() && !IsDotName(name) && name.Find(u'\\') < 0; }

// Appends name to a folder's project path with one separator between them.
KString JoinDiscPath(const KString& folder, const KString& name)
{
    KString path = folder;
    if (path.IsEmpty() || path.UnitAt(path.GetLength() - 1) != u'\\')
        path += u'\\';
    path += name;
    return path;
}

// True when directory is node itself or lies below it.
bool IsWithin(const FileSys::Directory* directory, const FileSys::FSObject* node)
{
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
    std::memset(&options_, 0, sizeof options_);
    ResetOptionsRecord(options_);
}

IProject::~IProject() = default;

MediumType IProject::GetImageMediumType() { return MediumType(MediumType::kCDRW); }

ILogger* IProject::GetLogger() const
{
    CallBacks* sink = GetSDKContext();
    return sink != nullptr ? sink->GetLogger() : KLogger::Instance();
}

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
    params.testWrite = options.TestBurn != 0;
    params.finalize = options.Finalize != 0;
    params.underrunProtection = options.UnderrunProtection != 0;
    params.performOPC = options.PerformOPC != 0;
    std::uint32_t speed = 0;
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
    auto* multisession = dynamic_cast<const ISupportMultisession*>(this);
    return multisession != nullptr && multisession->HoldsImportedDisc();
}

int IProject::SetOptions(const ProjectOptions& record)
{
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
        return kInvalidDestinationPath;
    return AddDirectoryTree(directory, sourceFolder, fileMask, attributes, recursive, placement);
}

int IProject::AddFile(const KString& sourcePath, const KString& destination, const KString& name, int placement)
{
    FileSys::Directory* directory = FindDirectory(destination);
    if (directory == nullptr)
        return kInvalidDestinationPath;
    if (!FileExists(sourcePath))
        return kInvalidSourcePath;
    KString nodeName = name;
    if (nodeName.IsEmpty()) {
        KString folder;
        SplitLocalPath(sourcePath, folder, nodeName);
    }
    if (!IsNodeName(nodeName))
        return kInvalidFileName;
    return AddFile(directory, sourcePath, nodeName, placement);
}

int IProject::CreateDirectory(const KString& name, const KString& parentPath)
{
    if (!IsNodeName(name))
        return kInvalidFileName;
    FileSys::Directory* parent = FindDirectory(parentPath);
    if (parent == nullptr)
        return kInvalidDestinationPath;
    if (parent->Find(name) != parent->end())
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
        return kInvalidDestinationPath;
    auto child = parent->Find(name);
    if (name.IsEmpty() || child == parent->end())
        return kInvalidDestinationPath;
    return RemoveDirectory(parent, child);
}

int IProject::RemoveFile(const KString& folderPath, const KString& name)
{
    const KDiscPath directoryPath(folderPath);
    FileSys::Directory* directory = FindDirectory(directoryPath);
    if (directory == nullptr)
        return kInvalidDestinationPath;
    auto child = directory->Find(name);
    if (name.IsEmpty() || child == directory->end() || (*child)->AsFile() == nullptr)
        return kInvalidFileName;
    const KString sourcePath = (*child)->AsFile()->GetSourcePath();
    int result = RemoveFile(directory, child);
    if (result != 0)
        return result;
    if (CallBacks* sink = GetSDKContext())
        sink->OnRemoveFile(JoinDiscPath(directoryPath, name), directoryPath, sourcePath);
    return 0;
}

int IProject::RenameFile(const KString& oldPath, const KString& newPath) { return Rename(oldPath, newPath, false); }

int IProject::RenameDirectory(const KString& oldPath, const KString& newPath) { return Rename(oldPath, newPath, true); }

int IProject::Rename(const KString& oldPath, const KString& newPath, bool directory)
{
    KString oldParentPath;
    KString oldName;
    SplitPath(KDiscPath(oldPath), oldParentPath, oldName);
    KString newParentPath;
    KString newName;
    SplitPath(KDiscPath(newPath), newParentPath, newName);

    if (!IsValidPathName(newName, false))
        return kInvalidDestinationPath;
    newName.TrimRight(u' ');
    if (newParentPath.IsEmpty() && newName.IsEmpty())
        return kBadParameter;

    FileSys::Directory* from = FindDirectory(oldParentPath);
    if (from == nullptr || oldName.IsEmpty())
        return kInvalidSourcePath;
    auto child = from->Find(oldName);
    if (child == from->end() || ((*child)->AsDirectory() != nullptr) != directory)
        return kInvalidSourcePath;

    if (!IsNodeName(newName))
        return kInvalidFileName;

    FileSys::Directory* to = newParentPath.IsEmpty() ? from : FindDirectory(newParentPath);
    if (to == nullptr)
        return kInvalidDestinationPath;
    if (to != from) {
        if (to->Find(newName) != to->end())
            return kFileExists;
    } else if (newName == (*child)->GetName()) {
        return 0;
    }
    // A folder moved into itself or below itself would leave the tree.
    if (directory && IsWithin(to, *child))
        return kInvalidDestinationPath;

    return directory ? MoveDirectory(from, child, to, newName) : MoveFile(from, child, to, newName);
}

int IProject::SetFileAttributes(const KString& path, std::uint32_t attributes)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return kInvalidSourcePath;
    return SetFileAttributes(node, attributes);
}

int IProject::SetFileTimes(const KString& path, const FSTimes& times)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return kInvalidSourcePath;
    return SetFileTimes(node, times);
}

int IProject::SetFileUserParam(const KString& path, std::uint32_t value)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return kInvalidSourcePath;
    node->SetUserValue(value);
    return 0;
}

int IProject::GetFileEntry(const KString& path, FileInfo& record)
{
    FileSys::FSObject* node = FindNode(path);
    if (node == nullptr)
        return kInvalidSourcePath;
    node->GetFileInfo(&record);
    return 0;
}

}  // namespace Projects
