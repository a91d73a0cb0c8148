// KFileAttributes: the extended attributes of a file that a save replaces,
// its access control list among them (the POSIX ACL is the attribute
// system.posix_acl_access), given to the new file before it takes the old
// one's place, so that the save gives nobody access the old file did not
// give (KFileReplacement). The new file has the old one's ACL or none: the
// ACL it took from its folder's default ACL at its creation is removed.
//
// The file capabilities (security.capability) are not carried, as set-id
// bits are not: they do not pass to new bytes. Where the new file cannot take
// the ACL (a file system that refuses it), its permission bits are narrowed
// instead: with an ACL the group bits are the ACL's mask, which limits the
// named users and groups, while the owning group has only what its own
// entry allows; the new file's group bits become that entry within the
// mask, and the named users and groups have no access. Where the attributes
// could not be read at all, the group bits are dropped. Other attributes
// the new file cannot take are left out: they give no access.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class KFileAttributes {
public:
    // Reads the attributes of the regular file name in the open folder,
    // which must be the file known (device and inode): through a descriptor
    // of it, opened for reading or, where the process may not read it, for
    // its path only. False (the attributes unknown) when they cannot be read.
    bool Read(int folder, const std::string& name, const struct stat& known);
    // Gives them to the file open on descriptor, whose permission bits are
    // mode already (set-id bits aside), in place of the ACL it was made
    // with: 0, or the errno of a change of its permission bits or of its
    // ACL that failed.
    int GiveTo(int descriptor, mode_t mode) const;
    // Takes from the file open on descriptor the ACL it was made with (a
    // new file takes its folder's default ACL), so that its permission bits
    // alone say who may open it: 0, or the errno of the removal (none on a
    // file system without ACLs).
    static int RemoveAccessAcl(int descriptor);

private:
    // The read attributes' names and values.
    std::vector<std::pair<std::string, std::string>> attributes_;
    bool known_ = true;
};
