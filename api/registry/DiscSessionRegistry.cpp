/*
 * Gives the host handles to file trees, either read from a disc session or belonging to an open
 * project, and to folders within them, and answers queries through those handles. Opening a
 * session reads its tree or shares one already open; folder handles hang on a session handle and
 * end with it. Each query walks from the session's root again, because a project's tree can change
 * between calls. Handles are counted, so each successful open needs its own release. The maps are
 * used without a lock here, so callers must not enter from two threads at once.
 */
#include "api/registry/DiscSessionRegistry.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "devices/content/ContentDetector.h"
#include "devices/content/TrackContent.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"
#include "filesystems/import/ISOSessionReader.h"
#include "filesystems/tree/BootSessionInfoAttr.h"
#include "filesystems/tree/ISOSessionInfoAttr.h"
#include "filesystems/tree/RecordText.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/ExtentList.h"
#include "filesystems/udfread/UDFSessionParser.h"
#include "foundation/ByteOrder.h"
#include "foundation/KDiscPath.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/PathHelpers.h"
#include "foundation/ResultCode.h"
#include "projects/core/IProject.h"

namespace NewSDK {

// An entry is one of two sorts: with project set, the tree is the project's and the disc fields
// stay empty; otherwise tree, disc and recorder describe what was read. The kind is the one found,
// not the one asked for, and count is the number of opens sharing the handle.
struct DiscSessionRegistry::SessionEntry {
    int number = 0;                               // the disc session read; 0 for a project's tree
    const Projects::IProject* project = nullptr;  // the project whose tree this is
    int kind = kAutomatic;
    int count = 1;
    KString recorder;                          // which recorder the disc was in
    std::unique_ptr<DrvLib::IDiscID> disc;     // which disc it was
    std::shared_ptr<FileSys::Directory> tree;  // a disc session's tree
};

namespace {

// Two bytes for the embedded offset and one for the extent count.
constexpr std::size_t kAllocationHeaderSize = 3;
// Four bytes of location and four of length.
constexpr std::size_t kAllocationExtentSize = 8;

// Device ID and name together tell recorders apart; the same text must be built when a session is
// stored and when it is compared.
KString RecorderKey(DrvLib::MMDevice& device) { return device.GetDeviceID() + "|" + device.GetName(); }

// A tree read only in part never passes for the session's: a host would see
// files missing, and a new session written from it would lose them.
void RefusePartialTree(int track, const char* fileSystem, int code)
{
    if (code == Result::Success)
        return;
    KLogLevel(LogLevel::Normal, "Error: the %s file system of track %d could not be read whole (code %d)", fileSystem,
              track, code);
    throw KException(code);
}

// The first tree of the kind found in the session whose first track is
// track. Throws KException with the reader's code when the tree could not be
// read whole (a directory or entry the drive cannot read, or a disc that asks
// for more work than the readers' budgets allow).
std::unique_ptr<FileSys::Directory> ReadTree(DrvLib::MMDevice& device, int track, int kind, int* found)
{
    using Kind = DiscSessionRegistry::Kind;
    // Automatic tries UDF first, then Rock Ridge, Joliet and plain ISO 9660. A boot tree is read
    // only when it is asked for by kind.
    const bool automatic = kind == Kind::kAutomatic;
    if (automatic || kind == Kind::kUDF) {
        int result = Result::Success;
        std::unique_ptr<FileSys::Directory> root = FileSys::UDFLib::ParseUDFSession(&device, track, nullptr, &result);
        // This comes before the test for a tree: a UDF file system that was found but not read
        // whole ends the search with an exception instead of falling back to ISO 9660.
        RefusePartialTree(track, "UDF", result);
        if (root) {
            *found = Kind::kUDF;
            return root;
        }
        // A request for UDF alone must not be answered with a tree of another kind.
        if (!automatic)
            return nullptr;
    }
    FileSys::ISOLib::ISOSessionReader reader(&device, track);
    std::unique_ptr<FileSys::Directory> root;
    // The chain stops at the first tree read, and *found records its kind. With a definite kind
    // only that one reader runs.
    if (kind == Kind::kBoot && (root = reader.ReadBootTree())) {
        *found = Kind::kBoot;
    } else if ((automatic || kind == Kind::kRockRidge) && (root = reader.ReadRockRidgeTree())) {
        *found = Kind::kRockRidge;
    } else if ((automatic || kind == Kind::kJoliet) && (root = reader.ReadJolietTree())) {
        *found = Kind::kJoliet;
    } else if ((automatic || kind == Kind::kISO9660) && (root = reader.ReadISOTree())) {
        *found = Kind::kISO9660;
    }
    // The reader's code matters only when there is a tree; if no kind matched, the result is null
    // and no exception is thrown.
    if (root)
        RefusePartialTree(track, "ISO 9660", reader.GetReadResult());
    return root;
}

// A medium written in place has no sessions to tell an empty disc by: its
// content says whether there is anything to read.
bool HoldsNothing(DrvLib::MMDevice& device)
{
    // Only overwritable media are judged by content; for the others the session count stands.
    if (!device.GetMediumType().IsOverwritable())
        return false;
    DrvLib::TrackContent content;
    // Failed detection counts as empty too, so such a medium is treated as having no session to
    // open.
    return DrvLib::DetectTrackContent(&device, 1, content) != 0 || content.kind == DrvLib::kContentEmpty;
}

// The directory at a normalised path below root, or null.
FileSys::Directory* WalkTo(FileSys::Directory* root, const KString& path)
{
    if (root == nullptr)
        return nullptr;
    // A path that leads to a file gives null as well, since AsDirectory is asked of whatever node
    // was found.
    FileSys::FSObject* node = root->FindByPath(path);
    return node != nullptr ? node->AsDirectory() : nullptr;
}

template <class Attribute>
const Attribute* RootAttribute(const FileSys::Directory* root, const FileSys::AttributeKey& key)
{
    // Null also when the root lacks the attribute, which is how the volume queries notice a
    // session of another kind.
    return root != nullptr ? root->GetAttributeAs<Attribute>(key) : nullptr;
}

}  // namespace

DiscSessionRegistry::DiscSessionRegistry(CallBacks* events) : events_(events) {}

DiscSessionRegistry::~DiscSessionRegistry() { Clear(); }

// The order of the tests decides when several bits are set, and it matches the automatic order in
// ReadTree. For example 13h has the Rock Ridge, Joliet and ISO 9660 bits and gives kRockRidge, 03h
// gives kJoliet, and a mask with none of the five bits gives kAutomatic.
int DiscSessionRegistry::KindOfMask(int mask)
{
    if (mask & 0x04)
        return kUDF;
    if (mask & 0x10)
        return kRockRidge;
    if (mask & 0x02)
        return kJoliet;
    if (mask & 0x01)
        return kISO9660;
    if (mask & 0x08)
        return kBoot;
    return kAutomatic;
}

int DiscSessionRegistry::NewHandle()
{
    // Handles are never given out twice; the range of a long session is
    // INT_MAX opens.
    if (lastHandle_ == INT_MAX)
        throw KException(Result::GeneralError);
    // Sessions and folders draw on the same counter, so a folder handle can never be mistaken for
    // a session handle.
    return ++lastHandle_;
}

FileSys::Directory* DiscSessionRegistry::RootOf(const SessionEntry& entry) const
{
    // The project is asked for its root each time, so the handle follows the project if the root
    // is replaced.
    return entry.project != nullptr ? entry.project->GetRoot() : entry.tree.get();
}

DiscSessionRegistry::SessionEntry* DiscSessionRegistry::FindSession(int handle)
{
    const auto it = sessions_.find(handle);
    return it != sessions_.end() ? it->second.get() : nullptr;
}

std::shared_ptr<FileSys::Directory> DiscSessionRegistry::TreeOf(int sessionHandle)
{
    SessionEntry* entry = FindSession(sessionHandle);
    if (entry == nullptr)
        return nullptr;
    // A disc tree is shared with the caller and outlives the release of its handle for as long as
    // the caller keeps the pointer.
    if (entry->project == nullptr)
        return entry->tree;
    // This pointer has no owner behind it: it gives the same type as a disc tree but does not keep
    // the project's tree alive, so it must not be used after the project is gone.
    return std::shared_ptr<FileSys::Directory>(std::shared_ptr<void>(), entry->project->GetRoot());
}

bool DiscSessionRegistry::IsProjectSession(int sessionHandle)
{
    const SessionEntry* entry = FindSession(sessionHandle);
    return entry != nullptr && entry->project != nullptr;
}

int DiscSessionRegistry::CheckSource(int sessionHandle, DrvLib::MMDevice& device)
{
    SessionEntry* entry = FindSession(sessionHandle);
    if (entry == nullptr) {
        KLogLevel(LogLevel::Normal, "Error: no open disc session has the handle %d", sessionHandle);
        return Result::InvalidHandle;
    }
    // A project's tree comes from no disc, so every recorder will do.
    if (entry->project != nullptr)
        return 0;
    std::unique_ptr<DrvLib::IDiscID> disc(device.CreateDiscID());
    // The recorder must be the same as well as the disc, so moving the disc to another drive is
    // refused. A missing disc ID on either side counts as a different disc.
    const bool same = entry->recorder == RecorderKey(device) && disc && entry->disc && disc->Compare(entry->disc.get());
    if (!same)
        KLogLevel(LogLevel::Normal, "Error: the recorder holds another disc than the one session %d was read from",
                  sessionHandle);
    return same ? 0 : static_cast<int>(Result::NotAllowed);
}

// ---------------------------------------------------------------------------
// Sessions

std::unique_ptr<DiscSessionRegistry::SessionEntry> DiscSessionRegistry::ReadSession(DrvLib::MMDevice& device,
                                                                                    int session, int kind)
{
    DrvLib::SessionInfo info;
    if (const int code = DrvLib::GetSessionInfo(device, static_cast<std::int16_t>(session), &info))
        throw KException(code);
    int found = kind;
    std::unique_ptr<FileSys::Directory> root;
    try {
        root = ReadTree(device, static_cast<int>(info.firstTrack), kind, &found);
    } catch (const KException&) {
        // Passed on so that OpenSession's caller gets the reader's code, for example for a tree
        // read only in part. Other exceptions are taken to mean that there is no readable file
        // system.
        throw;
    } catch (...) {
        KLogLevel(LogLevel::Normal, "Session %d: its file system cannot be read", session);
        return nullptr;
    }
    if (!root)
        return nullptr;
    auto entry = std::make_unique<SessionEntry>();
    entry->number = session;
    // The kind found is stored, so that a session opened as automatic can be shared later by a
    // request for that very kind.
    entry->kind = found;
    entry->recorder = RecorderKey(device);
    // If no ID can be made the entry still works, but it is never shared and CheckSource refuses
    // it.
    entry->disc.reset(device.CreateDiscID());
    entry->tree = std::move(root);
    return entry;
}

int DiscSessionRegistry::CountSessions(DrvLib::MMDevice& device)
{
    const int sessions = DrvLib::GetSessionCount(device);
    // The content is looked at only when the session count is not 0. An empty overwritable medium
    // is reported as having no sessions.
    return sessions != 0 && HoldsNothing(device) ? 0 : sessions;
}

int DiscSessionRegistry::OpenSession(DrvLib::MMDevice* device, int session, int kind, int* handle)
{
    if (device == nullptr || handle == nullptr)
        return Result::GeneralError;
    *handle = 0;
    const int sessions = CountSessions(*device);
    // -1 means the last session. On a disc with three sessions it becomes 3, while 4 is refused;
    // on an empty disc it becomes 0, which gives success with handle 0.
    if (session == -1)
        session = sessions;
    if (session == 0)
        return 0;
    if (session < 0 || session > sessions)
        return Result::InvalidSessionNumber;

    // The same session of the same disc in the same recorder, read as a
    // fitting kind, is shared.
    const KString recorder = RecorderKey(*device);
    std::unique_ptr<DrvLib::IDiscID> disc(device->CreateDiscID());
    for (auto& [open, entry] : sessions_) {
        // Project entries are skipped first, as they have no disc to compare.
        if (entry->project != nullptr || entry->number != session || entry->recorder != recorder)
            continue;
        // An automatic request takes any open kind; a definite one needs the same kind. A session
        // found to be UDF is shared with a later UDF request, but a Joliet request reads the disc
        // again and gets a handle of its own.
        if (kind != kAutomatic && kind != entry->kind)
            continue;
        if (disc && entry->disc && disc->Compare(entry->disc.get())) {
            ++entry->count;
            *handle = open;
            return 0;
        }
    }

    std::unique_ptr<SessionEntry> entry = ReadSession(*device, session, kind);
    // No file system of the wanted kind is not an error: the result is 0 and the handle stays 0,
    // so callers must test the handle too.
    if (!entry)
        return 0;
    const int made = NewHandle();
    sessions_[made] = std::move(entry);
    *handle = made;
    return 0;
}

int DiscSessionRegistry::OpenProjectSession(Projects::IProject* project, int* handle)
{
    if (project == nullptr || handle == nullptr)
        return Result::GeneralError;
    for (auto& [open, entry] : sessions_) {
        // A project has one session entry at most, and opening it again only raises the count.
        if (entry->project == project) {
            ++entry->count;
            *handle = open;
            return 0;
        }
    }
    auto entry = std::make_unique<SessionEntry>();
    // The project is not owned. ForgetProject has to be called before it is destroyed, or the
    // entry would keep a dangling pointer.
    entry->project = project;
    const int made = NewHandle();
    sessions_[made] = std::move(entry);
    *handle = made;
    return 0;
}

void DiscSessionRegistry::CloseDirectoriesOf(int sessionHandle)
{
    // Both maps must lose the session's folders together; an index entry left behind would name a
    // handle that no longer exists.
    std::erase_if(directoryIndex_, [&](const auto& d) { return d.first.first == sessionHandle; });
    std::erase_if(directories_, [&](const auto& d) { return d.second.session == sessionHandle; });
}

void DiscSessionRegistry::EraseDirectory(std::map<int, DirectoryEntry>::iterator it)
{
    const auto indexed = directoryIndex_.find({it->second.session, it->second.folder});
    // The index may already name a newer handle for the same address. If handle 5's folder was
    // deleted and a new folder at that address got handle 6, closing 5 must leave the entry for 6.
    if (indexed != directoryIndex_.end() && indexed->second == it->first)
        directoryIndex_.erase(indexed);
    directories_.erase(it);
}

int DiscSessionRegistry::Release(int handle)
{
    SessionEntry* entry = FindSession(handle);
    if (entry == nullptr)
        return Result::InvalidHandle;
    // Only the last release goes further. It also closes the session's folder handles, whatever
    // their own counts are.
    if (--entry->count > 0)
        return 0;
    CloseDirectoriesOf(handle);
    sessions_.erase(handle);
    return 0;
}

void DiscSessionRegistry::ForgetProject(const Projects::IProject* project)
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // The entry goes regardless of its count, so handles the host still holds become invalid.
        // The iterator continues from what erase returns, as the erased one can no longer be
        // advanced.
        if (it->second->project == project) {
            CloseDirectoriesOf(it->first);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void DiscSessionRegistry::Clear()
{
    // Open counts are ignored here. A disc tree obtained from TreeOf lives on with its holder.
    directoryIndex_.clear();
    directories_.clear();
    sessions_.clear();
}

// ---------------------------------------------------------------------------
// Directories

int DiscSessionRegistry::OpenDirectory(int sessionHandle, const KString& path, int* handle)
{
    SessionEntry* session = FindSession(sessionHandle);
    if (session == nullptr)
        return Result::InvalidHandle;
    // Paths are compared and stored in normalised form, so different spellings of one folder lead
    // to the same handle.
    const KDiscPath normalised(path);
    FileSys::Directory* folder = WalkTo(RootOf(*session), normalised);
    if (folder == nullptr)
        return Result::BadParameter;
    // A handle is looked up by its folder, then checked by its path (a
    // project's folder may have been deleted and another made in its place).
    const DirectoryKey key{sessionHandle, folder};
    const auto indexed = directoryIndex_.find(key);
    bool known = false;
    // FolderOf walks the stored path again; only if it still ends at this very folder is the old
    // handle shared.
    if (indexed != directoryIndex_.end() && FolderOf(indexed->second, &known) == folder) {
        ++directories_[indexed->second].count;
        *handle = indexed->second;
        return 0;
    }
    const int made = NewHandle();
    directories_[made] = DirectoryEntry{sessionHandle, normalised, 1, folder};
    // This may replace an entry whose path no longer leads to the folder; the older handle stays
    // in directories_ until it is closed.
    directoryIndex_[key] = made;
    *handle = made;
    return 0;
}

int DiscSessionRegistry::CloseDirectory(int handle)
{
    const auto it = directories_.find(handle);
    if (it == directories_.end())
        return Result::InvalidHandle;
    // The entry lives until the last of its opens is closed.
    if (--it->second.count == 0)
        EraseDirectory(it);
    return 0;
}

// Finds the folder by its stored path rather than by its stored pointer, which serves only as a
// lookup key and may point to a deleted folder. *known separates the two failures: false for an
// unknown handle, true with a null result for a folder that is gone.
FileSys::Directory* DiscSessionRegistry::FolderOf(int handle, bool* known)
{
    const auto it = directories_.find(handle);
    *known = it != directories_.end();
    if (!*known)
        return nullptr;
    const SessionEntry* session = FindSession(it->second.session);
    return session != nullptr ? WalkTo(RootOf(*session), it->second.path) : nullptr;
}

int DiscSessionRegistry::GetNumberOfFiles(int handle, int* count)
{
    bool known = false;
    FileSys::Directory* folder = FolderOf(handle, &known);
    if (!known)
        return Result::InvalidHandle;
    // A vanished folder gives BadRequest here but BadParameter in ReadDirectory; hosts see the
    // difference.
    if (folder == nullptr)
        return Result::BadRequest;
    *count = static_cast<int>(std::min<std::size_t>(folder->GetChildCount(), INT_MAX));
    return 0;
}

int DiscSessionRegistry::ReadDirectory(int handle, int index, FileInfo* entry)
{
    bool known = false;
    FileSys::Directory* folder = FolderOf(handle, &known);
    if (!known)
        return Result::InvalidHandle;
    if (folder == nullptr)
        return Result::BadParameter;
    // The index starts at 0. The negative test must come first, because the cast would turn -1
    // into a huge unsigned number. Positions refer to the folder as it is now, so they can shift
    // when a project changes between calls.
    if (index < 0 || static_cast<std::size_t>(index) >= folder->GetChildCount())
        return Result::InvalidDirectoryIndex;
    folder->GetChild(static_cast<std::size_t>(index))->GetFileInfo(entry);
    return 0;
}

// ---------------------------------------------------------------------------
// Where a file's data lie

int DiscSessionRegistry::GetFileAllocationTable(int sessionHandle, const KString& path, std::uint8_t* record,
                                                int* length)
{
    SessionEntry* session = FindSession(sessionHandle);
    if (session == nullptr)
        return Result::InvalidHandle;
    KString folderPath;
    KString name;
    SplitPath(path, folderPath, name);
    // A path without a last component names no file, so it is refused before the tree is searched.
    if (name.IsEmpty())
        return Result::InvalidPath;
    FileSys::Directory* folder = WalkTo(RootOf(*session), KDiscPath(folderPath));
    FileSys::File* file = folder != nullptr ? folder->FindFile(name) : nullptr;
    if (file == nullptr)
        return Result::BadParameter;

    using FileSys::UDFLib::AllocAttributes;
    const auto* alloc = file->GetAttributeAs<AllocAttributes>(FileSys::AttrKeys::UDFAllocAttributes);
    // Embedded data have no extents of their own to report, so the list is then built from the
    // file's location and size, as it is for a file without UDF allocation data.
    const bool embedded = alloc != nullptr && alloc->embeddedOffset != 0;
    const FileSys::UDFLib::ExtentList extents =
            alloc != nullptr && !embedded ? alloc->extents
                                          : FileSys::UDFLib::ExtentList(file->GetLocation(), file->GetSize());
    const std::size_t n = extents.Extents().size();
    // Two extents, for example, need 3 + 8 * 2 = 19 bytes.
    const std::size_t needed = kAllocationHeaderSize + kAllocationExtentSize * n;
    if (needed > static_cast<std::size_t>(INT_MAX))
        return Result::GeneralError;
    // *length is both input and output, so the caller's size is saved before the needed size
    // replaces it. A call with a null record thus serves to ask for the size and gets
    // BufferTooSmall.
    const int given = *length;
    *length = static_cast<int>(needed);
    if (record == nullptr || given < 0 || static_cast<std::size_t>(given) < needed)
        return Result::BufferTooSmall;
    StoreLE16(record, embedded ? static_cast<std::uint16_t>(alloc->embeddedOffset) : 0);
    // The count byte stops at 255 although all extents are written. With 300 extents it holds 255
    // while *length is 2403, so the true number is (length - 3) / 8.
    record[2] = static_cast<std::uint8_t>(std::min<std::size_t>(n, 255));
    std::uint8_t* out = record + kAllocationHeaderSize;
    for (const FileSys::UDFLib::Extent& extent : extents.Extents()) {
        // Location and length are stored byte by byte in little-endian order, since out is not
        // aligned after the three-byte header.
        StoreLE32(out, extent.location);
        StoreLE32(out + 4, extent.length);
        out += kAllocationExtentSize;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Volume records

int DiscSessionRegistry::GetISOVolumeInformation(int sessionHandle, ISOVolumeInformation* record)
{
    SessionEntry* session = FindSession(sessionHandle);
    if (session == nullptr)
        return Result::InvalidHandle;
    using FileSys::ISOLib::ISOSessionInfoAttr;
    const auto* info = RootAttribute<ISOSessionInfoAttr>(RootOf(*session), FileSys::AttrKeys::ISOSessionInfoAttr);
    // The session's root carries this attribute only if it was read or built as ISO 9660;
    // otherwise the record is left untouched.
    if (info == nullptr)
        return Result::NotAllowed;
    // Cleared only after all checks have passed, so that unused bytes of the fixed-size record are
    // 0.
    std::memset(record, 0, sizeof *record);
    WriteRecordText(record->volumeIdentifier, sizeof record->volumeIdentifier, info->volumeId, false);
    record->descriptorSector = static_cast<std::int32_t>(info->descriptorAddress);
    record->volumeSpaceSize = static_cast<std::int32_t>(info->volumeSpaceSize);
    record->rootDirectorySector = static_cast<std::int32_t>(info->rootExtent);
    record->pathTableSector = static_cast<std::int32_t>(info->pathTableLocation);
    record->pathTableSize = static_cast<std::int32_t>(info->pathTableSize);
    info->settings.ToISOInfoEx(record->info);
    return 0;
}

int DiscSessionRegistry::GetBootVolumeInformation(int sessionHandle, BootVolumeInformation* record)
{
    SessionEntry* session = FindSession(sessionHandle);
    if (session == nullptr)
        return Result::InvalidHandle;
    using FileSys::ISOLib::BootSessionInfoAttr;
    const auto* info = RootAttribute<BootSessionInfoAttr>(RootOf(*session), FileSys::AttrKeys::BootSessionInfoAttr);
    if (info == nullptr)
        return Result::NotAllowed;
    std::memset(record, 0, sizeof *record);
    record->descriptorSector = static_cast<std::int32_t>(info->address);
    // The size is that of the record's field, so the source identifier must be at least as long.
    std::memcpy(record->identifier, info->boot.identifier, sizeof record->identifier);
    // Any indicator other than 0 is reported as 1.
    record->bootable = info->boot.bootIndicator != 0 ? 1 : 0;
    record->loadSegment = info->boot.loadSegment;
    record->platformId = info->boot.platformId;
    record->mediaType = info->boot.mediaType;
    record->sectorCount = info->boot.sectorCount;
    return 0;
}

int DiscSessionRegistry::GetUDFVolumeInformation(int sessionHandle, UDFVolumeInformation* record)
{
    SessionEntry* session = FindSession(sessionHandle);
    if (session == nullptr)
        return Result::InvalidHandle;
    using FileSys::UDFLib::UDFSessionInfo;
    const auto* info = RootAttribute<UDFSessionInfo>(RootOf(*session), FileSys::AttrKeys::UDFSessionInfo);
    if (info == nullptr)
        return Result::NotAllowed;
    std::memset(record, 0, sizeof *record);
    // The record's fields are signed, so values from 80000000h up come out negative; FFFFFFFFh,
    // for example, becomes -1.
    auto number = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    WriteRecordText(record->logicalVolumeIdentifier, sizeof record->logicalVolumeIdentifier, info->volumeId, false);
    WriteRecordText(record->implementationIdentifier, sizeof record->implementationIdentifier, info->applicationId,
                    false);
    record->revision = info->revision;
    record->partitionKind = info->basePartitionKind;
    record->mainSequenceSector = number(info->mainSequence.location);
    record->reserveSequenceSector = number(info->reserveSequence.location);
    record->rootDataSector = number(info->rootDirectoryStart);
    record->rootEntrySector = number(info->rootEntryLba);
    record->partitionStart = number(info->partitionStart);
    record->partitionLength = number(info->partitionLength);
    record->logicalVolumeSector = number(info->lvdLocation);
    record->primaryVolumeSector = number(info->pvdLocation);
    record->fileSetSector = number(info->fileSetLba);
    // The source here is the address of the VAT's entry, not the start of a partition.
    record->virtualPartitionSector = number(info->vatEntryLba);
    record->metadataFileSector = number(info->metadataFileStart);
    // Despite its general name this field carries the location of the sparing table.
    record->partitionMapValue = number(info->sparingTableLocation);
    record->fileCount = number(info->fileCount);
    record->directoryCount = number(info->directoryCount);
    return 0;
}

}  // namespace NewSDK
