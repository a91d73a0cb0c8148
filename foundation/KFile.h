// KFile: a binary file over the C library's buffered streams with 64-bit
// positions. Every file the library reads or writes outside the recorders goes
// through it (image files, cue sheets, the log file, options files, caches).
//
// Paths are local paths (POSIX, the local form of KString); a path whose local
// form is PATH_MAX bytes or longer is refused without touching the disk. Mode
// strings are the C library's ("rb", "wb", "a", "r+b", "w+bx", ...);
// Windows-only letters such as 'S' or 't' are accepted and ignored.
//
// The rule of every file the library writes: a mode that writes ('w', 'a' or
// '+') opens only a regular file at the path, or creates one where nothing is
// ('x': only where nothing is). A link there is never followed, and a named
// pipe, a device or a folder is neither opened nor waited on: the open fails.
// A file the library writes is created new (OpenNew, or 'x'), or written
// whole under a temporary name and renamed over the path
// (KFileReplacement); at its end every step is checked (Complete), and a
// failed job removes what it created (RemoveCreated), only while its path
// still names that file (KFileIdentity).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "foundation/KString.h"

class ILogger;

// Which file a descriptor is open on: its device and inode number. A job
// removes a file (or a folder) it created only while its path still names
// that file.
struct KFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool folder = false;  // a folder's (OfFolder)

    // The regular file the descriptor is open on; unknown when fstat fails
    // or it is no regular file.
    static KFileIdentity Of(int descriptor);
    // The folder the descriptor is open on; unknown when fstat fails or it
    // is no folder.
    static KFileIdentity OfFolder(int descriptor);
    // The regular file at path (a link there is not followed; in the open
    // folder, when one is given, by the last component of path); unknown
    // when none is there.
    static KFileIdentity OfPath(const KString& path, int folder = -1);
    // What stat(2) told of a regular file (of a folder, for folder);
    // unknown for anything else.
    static KFileIdentity OfKind(const struct stat& info, bool folder = false);
    bool operator==(const KFileIdentity& other) const
    {
        return known && other.known && folder == other.folder && device == other.device && inode == other.inode;
    }
};

class KFile {
public:
    KFile() = default;
    // Opens at once; the caller tests GetHandle() for success.
    KFile(const KString& path, const char* mode);
    virtual ~KFile();

    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;

    // Every descriptor this file opens from now on is held from forked
    // children from its open to its close (JobDescriptors): a job's files.
    void HoldFromForks() { held_ = true; }

    // Closes a stream that is still open, then opens the path (a writing
    // mode by the rule above). False when the path is too long or cannot be
    // opened; the file is then closed.
    virtual bool Open(const KString& path, const char* mode);
    // Opens the path for reading only when it names a regular file whose size
    // its file system knows (not a device, a named pipe or a file of /proc or
    // /sys). The file is opened without waiting, so a named pipe never blocks
    // the caller. False otherwise; the file is then closed. In the open
    // folder, when one is given, by the last component of path.
    bool OpenRegular(const KString& path, int folder = -1);
    // The same rules for a caller that reads through a descriptor of its own:
    // the descriptor (opened for reading, close-on-exec, in blocking mode) or
    // -1. The caller closes it.
    static int OpenRegularDescriptor(const KString& path);
    // Open's rules for a mode that writes, the file taken in the open folder
    // (a descriptor, O_PATH will do) by the last component of path; path
    // names it in messages. The folder may have been moved meanwhile.
    bool OpenInFolder(int folder, const KString& path, const char* mode);
    // Opens a regular file (OpenRegular's rules, but never through a link)
    // for appending, or creates a new one (OpenNew's rules) when nothing is
    // at the path; a named pipe or a device is never waited on.
    bool OpenRegularForAppend(const KString& path);
    // Creates a new file for binary writing, only when nothing is at the
    // path: no file, link (followed or not), named pipe or device of the name
    // is opened, so nothing that is there is written over or waited on.
    // False when the path is too long or the file cannot be created; *exists
    // (may be null) then tells whether something was at the path. readable:
    // opened for reading as well ("w+b").
    bool OpenNew(const KString& path, bool* exists = nullptr, bool readable = false);
    // origin 0 from the start, 1 from the current position, 2 from the end;
    // 0 on success, non-zero on failure.
    virtual int Seek(std::int64_t offset, int origin);
    virtual std::int64_t GetPosition();  // -1 on failure
    virtual std::uint64_t GetLength();   // 0 when closed or unknown
    // Bytes read; a short count at the end of the file; -1 for a stream error
    // or a negative size.
    virtual int Read(void* buffer, int size);
    // Bytes written; 0 for a negative size.
    virtual unsigned Write(const void* buffer, int size);
    // Closes the stream and clears the path; the open flag is left alone.
    virtual void Reset();
    virtual void Flush();
    // Closes the file; false when buffered data could not be written.
    virtual bool Close();
    // The end of a file written: its buffered bytes written out, synced to
    // the medium, still named by some path (a file whose last name was
    // removed, say with its folder, is lost when it is closed), closed. 0,
    // or the errno of the first step that failed (ENOENT for a file without
    // a name); the file is closed either way.
    int Complete();

    void Rewind() { Seek(0, 0); }
    std::FILE* GetHandle() const { return stream_; }
    const KString& GetPath() const { return path_; }

    // The file the stream is open on; unknown when closed.
    KFileIdentity GetIdentity() const;

    // True when a name still leads to the open file (st_nlink > 0).
    static bool HasName(int descriptor);
    // Removes the file at path (in the open folder, when one is given, by
    // the last component of path) that a failed job created, only while the
    // path still names that file (created: its identity; a link, or another
    // file put at the path meanwhile, stays as it is, and so does anything
    // when the identity is unknown), and logs what it did, naming the file
    // by what ("image", "cue sheet", ...), through log (null: the process's
    // logger). A folder's identity (OfFolder) removes the folder it names,
    // only when it is empty. False when nothing was removed.
    static bool RemoveCreated(const KString& path, const KFileIdentity& created, const char* what,
                              ILogger* log = nullptr, int folder = -1);
    // Removes the regular file (or, for a folder's identity, the empty
    // folder) at path (RemoveCreated's rule for folder) only while it is the
    // one created (no log line): 1 removed, 0 nothing there, -1 another file
    // there (or the identity unknown, or the removal failed: errno
    // ENOTEMPTY for a folder that holds anything).
    static int RemoveIfSame(const KString& path, const KFileIdentity& created, int folder = -1);

    // Gives the room of bytes at offset of the open file back to its file
    // system, the file's length kept (a hole, which reads as zeros): 0, or
    // the errno of fallocate(2).
    static int PunchHole(int descriptor, std::uint64_t offset, std::uint64_t bytes);
    // Reads bytes at offset of the open file, all of them, without moving
    // its position: 0, or the errno (EIO where the file ends first). A call
    // a signal interrupts goes on.
    static int ReadFully(int descriptor, void* data, std::size_t bytes, std::uint64_t offset);
    // Writes all bytes of data at offset of the open file, without moving
    // its position (past the file size limit EFBIG, never SIGXFSZ): 0, or
    // the errno.
    static int WriteFully(int descriptor, const void* data, std::size_t bytes, std::uint64_t offset);
    // Writes zeros over bytes at offset of the open file: 0, or the errno.
    static int WriteZeros(int descriptor, std::uint64_t offset, std::uint64_t bytes);
    // Whether fallocate(2) failed with error for want of support, not of
    // room: the file system cannot (EOPNOTSUPP), or a filter of system calls
    // refuses it (EPERM, ENOSYS). Writing then does what it would have done.
    static bool IsFallocateUnsupported(int error);

    // stat(2) of a local path; -1 for an empty or too long path.
    static int Stat(const KString& path, struct stat* info);
    // True when the file system of the path (of the open file descriptor)
    // makes up its files' sizes or contents as they are read: proc, sysfs and
    // their kin, whose stat sizes are 0 or 4096 whatever a file holds.
    static bool IsOnPseudoFileSystem(const KString& path);
    static bool IsOnPseudoFileSystem(int descriptor);

    enum class ReadResult { Read, NotRegular, TooBig };
    // The whole of a regular file (OpenRegular's rules) of at most limit bytes.
    static ReadResult ReadRegular(const KString& path, std::size_t limit, std::string* bytes);

protected:
    std::FILE* stream_ = nullptr;

    // True when the local form of the path fits the platform's path limit.
    static bool IsPathLengthAllowed(const KString& path);
    // The stream over descriptor in mode, taken over (closed on failure);
    // held from forked children when this file's descriptors are (the
    // caller opened descriptor within a JobDescriptors::NoFork span then).
    bool Adopt(int descriptor, const KString& path, const char* mode);
    // The descriptors this file opens are held from forked children.
    bool HeldFromForks() const { return held_; }
    // open(2) for writing by the rule above (O_CREAT, O_TRUNC, O_APPEND,
    // O_EXCL as flags ask): a regular file or a new one, never through a
    // link or onto a pipe, device or folder; -1 otherwise (errno set). In
    // the open folder, when one is given, by the last component of path.
    static int OpenWritableDescriptor(const KString& path, int flags, int folder = -1);

private:
    // open(2) of the path with flags and O_NONBLOCK, kept only when it is a
    // regular file its file system knows the size of; blocking mode is
    // restored. -1 otherwise.
    static int OpenRegularDescriptorWith(const KString& path, int flags, int folder = -1);
    // open(2) of a new file with flags, only where nothing is; -1 otherwise,
    // *exists (may be null) telling whether something was there.
    static int CreateNewDescriptor(const KString& path, int flags, bool* exists);
    // fclose(3) of the stream (its descriptor released from forked children
    // first, in one span with the close, when it is held; what is buffered
    // written out before that span): what fclose answers, EOF when the
    // write before it failed.
    int CloseStream();

    bool open_ = false;
    bool held_ = false;
    KString path_;
};
