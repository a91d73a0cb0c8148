// The checks of the image file path that the image recorder "#" writes, so
// that a path it cannot write is refused with a clear code when the host
// sets it or prepares and starts a burn, never found out inside the job.
#pragma once

#include <vector>

#include "devices/recorder/MediumType.h"
#include "foundation/KString.h"

class ILogger;

namespace NewSDK {

// A refused path: the code and why (for the log); code 0 when it passes.
struct ImagePathCheck {
    int code = 0;
    KString reason = "";
};

// What holds whatever the path is used for (SetImageFilePath, which also names
// images to read): Result::InvalidPath (7) an empty path, or one too long for
// the file system (PATH_MAX bytes and more, or a name of more than NAME_MAX
// bytes); Result::InvalidFileName (10) a path that names a folder (it ends in
// '/' or a folder is there).
ImagePathCheck CheckImagePathForm(const KString& path);

// Before a job creates the files at paths (all in the folder of the first: an
// image or track with the files written beside it): the form's checks of each,
// then Result::FileExists (12) something that is there already at any of them
// (a file, a link, a named pipe: jobs never write over what they did not
// create), Result::InvalidDestinationPath (9) a folder that does not exist,
// Result::CouldNotCreateFile (140) a folder that cannot be written. Whether
// a file or folder can be written is asked for the effective user, who the
// jobs write as (a setuid host's real user may be another).
ImagePathCheck CheckNewFiles(const std::vector<KString>& paths);
// CheckNewFiles for the files a read-back job is to create: its code, and a
// log line naming the first path and why, when it refuses them.
int CheckJobOutputs(const std::vector<KString>& paths, ILogger& log);
// Before a job writes its files into the existing folder (ImportFile's):
// Result::InvalidDestinationPath (9) when no folder is there (nothing, or a
// file, or a link to one), Result::CouldNotCreateFile (140) when it cannot be
// written; each with a log line naming the folder and why. 0 otherwise.
int CheckJobFolder(const KString& folder, ILogger& log);

// Before a burn writes a new image at path for a project of the type whose
// image is of the medium: the form's checks, then Result::FileExists (12) a
// file that is there already (the image, or the cue sheet or BD-R side file
// written beside it: images are never written over a file),
// Result::InvalidDestinationPath (9) a folder that does not exist,
// Result::CouldNotCreateFile (140) a folder that cannot be written,
// Result::WrongMedium (22) a ".bin" path for an image that is no CD (a BIN
// with its cue sheet holds a CD). A BD-R image whose side file stands beside
// it is continued, not written anew: only the form's checks, and
// Result::CouldNotCreateFile (140) when the image or its folder (where the
// side file is replaced) cannot be written. An image beside a side file that
// records another image, or another state of it (a later one the image holds
// beside an older copy of its side file), is not: Result::FileExists (12),
// the reason naming the side file. Raw
// writing (rawWriting: 96 bytes of sub-channel with every frame) fills a BIN
// with its cue sheet only:
// Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod (459) for a path
// that makes a plain CD image.
ImagePathCheck CheckNewImagePath(const KString& path, MediumType medium, int projectType, bool rawWriting);

}  // namespace NewSDK
