// KFileReplacement: a file written whole and put in place in one step, for
// the files the library rewrites whole (cue sheets and side files of image
// recorders, the saved log, options files). Its descriptors (the temporary
// file, the folder) are held from forked children from their open to their
// close (JobDescriptors).
//
// The bytes go into a new temporary file in the folder of the path, created
// exclusively (O_EXCL, never through a link) under a short name of its own
// (".qln", a random number, ".tmp"; or a caller's, which one writer alone
// uses) and reached through a descriptor of the folder, so that it fits
// wherever the path fits (a name of NAME_MAX bytes, a path just short of
// PATH_MAX).
// Commit writes it out, syncs it, checks that it still has its name, closes
// it and renames it over the path. Whatever stood at the path (an earlier
// version, or a link, named pipe or file put there meanwhile) is replaced:
// never written through, opened or waited on; another hard link of the
// earlier version keeps it. A step that fails (a full disk) leaves the path
// as it was, and a replacement that is not committed removes its temporary
// file when it is discarded or ends.
//
// A save that the host names (onlyOverRegular) replaces only a regular file
// or nothing. The new file then keeps the permission bits of the file it
// replaces (not its set-id bits, which do not pass to new bytes), its access
// control list and extended attributes (KFileAttributes: where the file
// system refuses the ACL, narrower permission bits in its place; no ACL
// where it had none, whatever default ACL its folder has), and its
// owner and group where the process may give them: both with the privilege
// to (root), else the group when the process is one of its members; what it
// may not give stays its own and fails nothing, but a group it could not
// keep is given no access (neither its bits nor the ACL pass to the
// process's own group). Until Commit gives them,
// only the process may open the temporary file. A file that replaces
// nothing is made as any program makes a new file: its permission bits
// from the process's umask, or its ACL from its folder's default ACL.
// Files the library names replace whatever is there but a folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/HeldDescriptor.h"
#include "foundation/KFile.h"
#include "foundation/KFileAttributes.h"

class KFileReplacement : public KFile {
public:
    enum class Begun {
        Ok,
        NotRegular,  // onlyOverRegular, and something other than a regular file is at the path
        NotCreated,  // no temporary file could be made (GetError tells why)
    };

    KFileReplacement();
    // A replacement that was not committed removes its temporary file.
    ~KFileReplacement() override;

    // Opens the temporary file for binary writing (Write, and what takes a
    // KFile, write into it). folder: the open folder (a descriptor, O_PATH
    // will do) the file is put in by the last component of path, wherever
    // that folder was moved meanwhile; -1: the folder of path. tag: what the
    // temporary file's name carries (TemporaryName).
    Begun Begin(const KString& path, bool onlyOverRegular, int folder = -1, std::string_view tag = {});
    // True between Begin and Commit (or Discard).
    bool IsBegun() const { return !temporary_.empty(); }
    // Allocates room for bytes in the temporary file before anything is
    // written into it, so that writing that much later needs no more room
    // (what was written from its start is what Commit puts in place): 0, or
    // the errno of the allocation (a full disk).
    int Reserve(std::uint64_t bytes);
    // What a caller checks right before the file is put in place, once it
    // is written out and synced: 0, or the errno the commit then fails with.
    using Check = std::function<int()>;
    // Puts the written file in place: 0, or the errno of the step that
    // failed (the path is then untouched, and the temporary file, closed,
    // stays until Discard, Leave or the replacement's end). check, when
    // given, is asked last before the rename; name, when given, is the name
    // in the path's folder the file is put at instead of the path's.
    int Commit(const Check& check = {}, std::string_view name = {});
    // Commit's steps, the file put in place only where nothing is at the
    // path: renamed there without replacing (renameat2 RENAME_NOREPLACE);
    // where the file system takes no such rename (NFS, many FUSE file
    // systems), linked there; where it takes no link either (FAT, exFAT),
    // the path claimed by an empty file created exclusively, which the
    // rename then replaces (a process that ends between the two leaves that
    // empty file). 0, or the errno (EEXIST: something is there).
    int CommitWhereNoneIs(const Check& check = {});
    // Takes the file the last commit put at name (in the open folder) back
    // under its temporary name, where that name is still that file: the
    // replacement is then as it was before that commit, its file closed,
    // and Discard removes it. Any other file found at name, also one put
    // there during the call, stays there (put back without replacing, as
    // CommitWhereNoneIs puts a file). 0, or the errno (ENOENT: that file is
    // no longer at name).
    int TakeBack(int folder, std::string_view name);
    // Removes the temporary file, when there is one, without putting it in
    // place, and lets the folder go.
    void Discard();
    // Closes the temporary file and leaves it where it is, as a process that
    // ends before Commit leaves it, and lets the folder go.
    void Leave();
    // The errno of the last failed step (Begin or Commit).
    int GetError() const { return error_; }

    // The bytes as the whole file at path (onlyOverRegular false): 0, or
    // the errno of the step that failed.
    static int Replace(const KString& path, std::string_view bytes);

private:
    // Commit, the file put in place over what is there or only where
    // nothing is, at name (the path's when empty) once check answers 0.
    int Put(bool whereNoneIs, const Check& check, const std::string& name);
    // The file at from (of that identity), put at name only where nothing
    // is (CommitWhereNoneIs's steps): 0, or the errno.
    int PlaceWhereNoneIs(const std::string& from, const KFileIdentity& identity, const std::string& name);
    // Gives the temporary file the replaced file's owner and group (what the
    // process may give of them), then its permission bits, ACL and extended
    // attributes: 0, or the errno of a change of its permission bits.
    int KeepOwnerAndMode();

    HeldDescriptor folder_;            // the path's folder, open (O_PATH) from Begin
    std::string name_;                 // the path's last component
    std::string temporary_;            // the temporary file's name in the folder; empty when none
    KFileIdentity temporaryIdentity_;  // the temporary file made
    std::string committed_;            // the temporary name of the file the last commit put in place
    KFileIdentity committedIdentity_;  // and that file
    bool keeps_ = false;               // the owner, group, mode and attributes of a replaced file are kept
    KFileAttributes attributes_;       // of the replaced file
    bool reserved_ = false;            // room was allocated: Commit cuts the file to what was written
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    int error_ = 0;
};
