// DiscSessionRegistry: the file trees a host browses without burning: the
// sessions of discs it opened (read back with the UDF parser and the ISO 9660
// session reader) and the current project's own tree, the directories it
// opened in them, where a file's data lie and the volume records of the file
// system that was read.
//
// Sessions and directories are given to the host as integer handles from one
// counter (never 0, never given out twice); a handle that was never given out
// or whose last reference was closed is unknown (Result::InvalidHandle (490)).
// A disc session is shared by every open of the same session of the same disc
// in the same recorder with a fitting kind; its tree belongs to the registry,
// and a job that reads it shares it (TreeOf), so closing the handle never
// frees a tree in use. A project's tree stays the project's: the session
// forgets the project's entries before the project goes (ForgetProject), and
// directories of a project tree are looked up again by their path on every
// use, so an edit of the project never leaves a handle pointing at a deleted
// folder.
//
// Threads: called under the session lock only; no lock of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "api/include/QlnSDK.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"
#include "foundation/NonCopyableMix.h"

class CallBacks;

namespace DrvLib {
class IDiscID;
class MMDevice;
}  // namespace DrvLib

namespace Projects {
class IProject;
}

namespace NewSDK {

class DiscSessionRegistry : public NonCopyableMix {
public:
    // The file system read from a session.
    enum Kind : int {
        kISO9660 = 0,
        kJoliet = 1,
        kUDF = 2,
        kBoot = 3,       // El Torito: "BootCatalog.cat" and "BootImage.img"
        kAutomatic = 4,  // UDF, Rock Ridge, Joliet, ISO 9660: the first found
        kRockRidge = 5,
    };

    explicit DiscSessionRegistry(CallBacks* events);
    ~DiscSessionRegistry();

    // The kind of a mask of track file-system bits (1 ISO 9660, 2 Joliet, 4
    // UDF, 8 boot, 10h Rock Ridge): the first set in the order UDF, Rock
    // Ridge, Joliet, ISO 9660, boot; automatic for none.
    static int KindOfMask(int mask);

    // The sessions of the disc in device: none on a blank disc, and none on
    // a formatted medium written in place (DVD+RW, BD-RE) that holds
    // nothing, which a drive reports complete, with one session.
    static int CountSessions(DrvLib::MMDevice& device);
    // Opens session (-1: the last) of the disc in device as a tree of the
    // kind: 0 with *handle set, or 0 with *handle 0 when the session holds
    // no tree of the kind or -1 is asked of a disc without sessions;
    // Result::GeneralError (4) without a device or an out pointer,
    // Result::InvalidSessionNumber (28) for a session the disc does not have
    // (CountSessions: every one of a blank disc), a reader's code otherwise,
    // also when the tree could not be read whole (the drive's code of a
    // directory it cannot read; Result::ImportSessionError (149) when the
    // disc asks for more work than the readers' budgets allow): nothing is
    // opened then.
    int OpenSession(DrvLib::MMDevice* device, int session, int kind, int* handle);
    // Opens the project's own tree as session 0: 0 with *handle set;
    // Result::GeneralError (4) without a project or an out pointer. A second
    // open counts up.
    int OpenProjectSession(Projects::IProject* project, int* handle);
    // Counts a session down; the last close also closes its directories. 0, or
    // Result::InvalidHandle (490) for an unknown handle.
    int Release(int handle);
    // Forgets every session of the project's tree and its directories.
    void ForgetProject(const Projects::IProject* project);
    // Closes everything.
    void Clear();

    // Opens the directory at path (backslash-separated, "" the root) of an
    // open session: 0 with *handle set; Result::InvalidHandle (490) for an
    // unknown session; Result::BadParameter (2) when the path leads to no
    // directory. A second open counts up.
    int OpenDirectory(int sessionHandle, const KString& path, int* handle);
    // 0, or Result::InvalidHandle (490) for an unknown handle.
    int CloseDirectory(int handle);
    // Result::InvalidHandle (490) unknown handle; Result::BadRequest (3) when
    // its folder is no longer in the tree.
    int GetNumberOfFiles(int handle, int* count);
    // Result::InvalidHandle (490) unknown handle; Result::BadParameter (2)
    // when its folder is gone; Result::InvalidDirectoryIndex (168) for an
    // index outside the folder; else the file-entry record of the entry.
    int ReadDirectory(int handle, int index, FileInfo* entry);
    // Where the data of the file at path lie: the record {embedded-data value,
    // extent count (255 at most), per extent first sector and length in bytes}
    // of 3 + 8n bytes. Result::InvalidHandle (490) unknown session,
    // Result::InvalidPath (7) a path without a file name,
    // Result::BadParameter (2) no such file; Result::BufferTooSmall (26) when
    // record is null or *length is below 3 + 8n. *length becomes 3 + 8n on
    // every answer but the first three, so that a host learns the true number
    // of extents beyond 255.
    int GetFileAllocationTable(int sessionHandle, const KString& path, std::uint8_t* record, int* length);
    // Result::InvalidHandle (490) unknown session; Result::NotAllowed (1) when
    // the tree holds no volume of that kind.
    int GetISOVolumeInformation(int sessionHandle, ISOVolumeInformation* record);
    int GetUDFVolumeInformation(int sessionHandle, UDFVolumeInformation* record);
    int GetBootVolumeInformation(int sessionHandle, BootVolumeInformation* record);

    // The tree of an open session, shared with the caller so that it stays
    // whole while a job reads it (a project's tree is not owned: the project
    // is not changed while a job runs); null for an unknown handle.
    std::shared_ptr<FileSys::Directory> TreeOf(int sessionHandle);

    // True for an open session of a project's own tree.
    bool IsProjectSession(int sessionHandle);
    // Whether the disc in device is the one an open session was read from: 0;
    // Result::InvalidHandle (490) for an unknown handle;
    // Result::NotAllowed (1) for another recorder or disc; each logged. A project's tree
    // describes whatever disc it was burned to: 0.
    int CheckSource(int sessionHandle, DrvLib::MMDevice& device);

    int GetOpenSessionCount() const { return static_cast<int>(sessions_.size()); }
    int GetOpenDirectoryCount() const { return static_cast<int>(directories_.size()); }

private:
    struct SessionEntry;
    struct DirectoryEntry {
        int session = 0;
        KString path;  // normalised
        int count = 0;
        const FileSys::Directory* folder = nullptr;  // when it was opened: its key in directoryIndex_
    };
    // Session handle and folder. A project's folder may be gone since: the
    // key is only compared, and a handle found by it is checked by its path.
    using DirectoryKey = std::pair<int, const FileSys::Directory*>;

    FileSys::Directory* RootOf(const SessionEntry& entry) const;
    SessionEntry* FindSession(int handle);
    // The folder of an open directory handle; null for an unknown handle
    // (*known false) or a folder that is gone.
    FileSys::Directory* FolderOf(int handle, bool* known);
    int NewHandle();
    void CloseDirectoriesOf(int sessionHandle);
    // Forgets the directory handle (its last reference closed).
    void EraseDirectory(std::map<int, DirectoryEntry>::iterator it);
    // The session entry of a tree read from device, or null. Throws the
    // reader's KException.
    std::unique_ptr<SessionEntry> ReadSession(DrvLib::MMDevice& device, int session, int kind);

    CallBacks* events_;
    std::map<int, std::unique_ptr<SessionEntry>> sessions_;
    std::map<int, DirectoryEntry> directories_;
    // The open directory handle of each folder: a second open of a folder
    // finds its handle without walking the paths of the others.
    std::map<DirectoryKey, int> directoryIndex_;
    int lastHandle_ = 0;
};

}  // namespace NewSDK
