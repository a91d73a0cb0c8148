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
    // Puts the written file in place: 0, or the errno of the step that
    // failed (the temporary file is then removed and the path untouched).
    int Commit();
    // The errno of the last failed step (Begin or Commit).
    int GetError() const { return error_; }

    // The bytes as the whole file at path (onlyOverRegular false): 0, or
    // the errno of the step that failed.
    static int Replace(const KString& path, std::string_view bytes);

private:
    void Discard();

    std::string target_;     // the local path to replace
    std::string temporary_;  // the temporary file's local path; empty when none
    int error_ = 0;
};
