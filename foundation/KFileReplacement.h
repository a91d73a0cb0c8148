// KFileReplacement: a file written whole and put in place in one step, for
// the files the library rewrites whole (cue sheets and side files of image
// recorders, the saved log, options files).
//
// The bytes go into a new temporary file in the folder of the path, created
// exclusively (O_EXCL, never through a link); Commit writes it out, syncs
// it, checks that it still has its name, closes it and renames it over the
// path. Whatever stood at the path (an earlier version, or a link, named
// pipe or file put there meanwhile) is replaced: never written through,
// opened or waited on. A step that fails (a full disk) leaves the path as it
// was, and a replacement that is not committed removes its temporary file.
//
// A save that the host names (onlyOverRegular) replaces only a regular file
// or nothing; the new file then keeps the permission bits of the file it
// replaces. Files the library names replace whatever is there but a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KFile.h"

class KFileReplacement : public KFile {
public:
    enum class Begun {
        Ok,
        NotRegular,  // onlyOverRegular, and something other than a regular file is at the path
        NotCreated,  // no temporary file could be made (GetError tells why)
    };

    KFileReplacement() = default;
    // A replacement that was not committed removes its temporary file.
    ~KFileReplacement() override;

    // Opens the temporary file for binary writing (Write, and what takes a
    // KFile, write into it).
    Begun Begin(const KString& path, bool onlyOverRegular);
    // True between Begin and Commit (or Discard).
    bool IsBegun() const { return !temporary_.empty(); }
    // Allocates room for bytes in the temporary file before anything is
    // written into it, so that writing that much later needs no more room
    // (what was written from its start is what Commit puts in place): 0, or
    // the errno of the allocation (a full disk).
    int Reserve(std::uint64_t bytes);
    // Puts the written file in place: 0, or the errno of the step that
    // failed (the temporary file is then removed and the path untouched).
    int Commit();
    // Removes the temporary file without putting it in place.
    void Discard();
    // The errno of the last failed step (Begin or Commit).
    int GetError() const { return error_; }

    // The bytes as the whole file at path (onlyOverRegular false): 0, or
    // the errno of the step that failed.
    static int Replace(const KString& path, std::string_view bytes);

private:
    std::string target_;     // the local path to replace
    std::string temporary_;  // the temporary file's local path; empty when none
    bool reserved_ = false;  // room was allocated: Commit cuts the file to what was written
    int error_ = 0;
};
