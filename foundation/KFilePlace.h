// KFilePlace: where a job put a file at the path the host named: the path,
// the file it made there (device, inode) and the folder it made it in.
//
// A job that writes a file the host names has put it where the host asked
// only while that path still names that file as the job ends: one renamed,
// moved away, replaced by another file (a copy moved over it) or removed
// meanwhile, or one whose folder was renamed, moved or removed, is not
// there, and the job fails (Check). The image of a burn, the files of
// CreateImage and SaveTrackToFile and the file of a grab end by this check,
// which writes one error line naming the file, its path and how it left
// it. A file that left its path stays where it went.
#pragma once

#include "foundation/KFile.h"
#include "foundation/KString.h"

class ILogger;

class KFilePlace {
public:
    // How the file stands to its path.
    enum class Where {
        AtItsPath,   // the path names the file
        FileLeft,    // renamed, moved away, replaced or removed in its folder
        FolderLeft,  // its folder is no longer at the path's folder
    };

    KFilePlace() = default;
    // file: the file made at path; folder: the folder it was made in
    // (KFileIdentity::OfFolder), unknown where it is not known.
    KFilePlace(const KString& path, const KFileIdentity& file, const KFileIdentity& folder);
    // The file just made at path, in the folder the path names now.
    static KFilePlace Made(const KString& path, const KFileIdentity& file);

    const KString& Path() const { return path_; }
    const KFileIdentity& File() const { return file_; }

    // Where the file stands now (a link at the path is not followed).
    Where Find() const;
    // Find, and where the path no longer names the file, the error line of
    // what (the file's kind: "image", "track file") through log (null: the
    // process's logger): "The image is no longer at its path (renamed,
    // moved, replaced or removed during the job): PATH", or "(its folder
    // was renamed, moved or removed during the job)".
    Where Check(const char* what, ILogger* log = nullptr) const;

private:
    KString path_;
    KFileIdentity file_;
    KFileIdentity folder_;
};
