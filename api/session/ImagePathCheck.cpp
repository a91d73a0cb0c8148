#include "api/session/ImagePathCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "devices/image/ImageDeviceFactory.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"

namespace NewSDK {

namespace {

bool HasOverlongName(const std::string& path)
{
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (end - begin > NAME_MAX)
            return true;
        begin = end + 1;
    }
    return false;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the job may write what path names (mode: W_OK, with X_OK a folder
// it creates files in). Asked as the job writes, as the effective user: a
// setuid host's real user may be another.
bool JobMayWrite(const std::string& path, int mode) { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// The folder the file lands in: its path up to the last '/', "." without one.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Result::InvalidDestinationPath (9) when folder names no folder (nothing is
// there, or something else), Result::CouldNotCreateFile (140) when it names
// one that cannot be written; 0.
int CheckFolder(const std::string& folder)
{
    if (!IsFolder(folder))
        return Result::InvalidDestinationPath;
    return JobMayWrite(folder, W_OK | X_OK) ? 0 : Result::CouldNotCreateFile;
}

}  // namespace

ImagePathCheck CheckImagePathForm(const KString& path)
{
    const std::string local = path.ToAnsi();
    if (local.empty())
        return {Result::InvalidPath, "the path is empty"};
    if (local.size() >= PATH_MAX || HasOverlongName(local))
        return {Result::InvalidPath, "the path is too long for the file system"};
    if (local.back() == '/' || IsFolder(local))
        return {Result::InvalidFileName, "the path names a folder"};
    return {};
}

ImagePathCheck CheckNewFiles(const std::vector<KString>& paths)
{
    for (const KString& path : paths) {
        const ImagePathCheck form = CheckImagePathForm(path);
        if (form.code != 0)
            return form;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (Exists(paths[i].ToAnsi()))
            return {Result::FileExists, i == 0 ? "a file is there already"
                                               : "a file written beside it (its cue sheet, side file or report) "
                                                 "is there already"};
    }
    if (paths.empty())
        return {};
    switch (CheckFolder(FolderOf(paths.front().ToAnsi()))) {
    case Result::InvalidDestinationPath:
        return {Result::InvalidDestinationPath, "its folder does not exist"};
    case Result::CouldNotCreateFile:
        return {Result::CouldNotCreateFile, "its folder cannot be written"};
    default:
        return {};
    }
}

int CheckJobOutputs(const std::vector<KString>& paths, ILogger& log)
{
    const ImagePathCheck check = CheckNewFiles(paths);
    if (check.code != 0)
        log.Log(LogLevel::Normal, "Error: the file \"" + (paths.empty() ? KString() : paths.front()) +
                                          "\" cannot be written: " + check.reason + ".");
    return check.code;
}

int CheckJobFolder(const KString& folder, ILogger& log)
{
    const std::string local = folder.ToAnsi();
    const int code = CheckFolder(local);
    if (code == 0)
        return 0;
    const char* why = code == Result::CouldNotCreateFile ? "it cannot be written"
                      : Exists(local)                    ? "it is no folder"
                                                         : "it does not exist";
    log.Log(LogLevel::Normal, "Error: the folder \"" + folder + "\" cannot be written into: " + why + ".");
    return code;
}

ImagePathCheck CheckNewImagePath(const KString& path, MediumType medium, int projectType, bool rawWriting)
{
    const ImagePathCheck form = CheckImagePathForm(path);
    if (form.code != 0)
        return form;
    // A BD-R image with its side file is continued by the next session.
    KString foreign;
    if (DrvLib::ContinuesImage(path, medium, projectType, &foreign)) {
        if (!JobMayWrite(path.ToAnsi(), W_OK))
            return {Result::CouldNotCreateFile, "the image to be continued cannot be written"};
        // The side file is replaced whole in the image's folder.
        if (!JobMayWrite(FolderOf(path.ToAnsi()), W_OK | X_OK))
            return {Result::CouldNotCreateFile, "the folder of the image to be continued cannot be written"};
        return {};
    }
    // A file there is never written over; that it shares its side file's
    // name with a BD-R image is said too.
    if (!foreign.IsEmpty())
        return {Result::FileExists, "a file is there already, and the BD-R side file \"" + foreign +
                                            "\" beside it records another image or another state of it"};
    std::vector<KString> files{path};
    const KString side = DrvLib::SideFileOf(path, medium, projectType);
    if (!side.IsEmpty())
        files.push_back(side);
    const ImagePathCheck room = CheckNewFiles(files);
    if (room.code != 0)
        return room;
    if (DrvLib::IsBinPathForOtherMedium(path, medium, projectType))
        return {Result::WrongMedium,
                "a BIN with a cue sheet holds a CD, and this project makes a DVD or Blu-ray image"};
    if (rawWriting && medium.IsCD() && !DrvLib::WritesCueSheet(path, medium, projectType))
        return {Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod,
                "raw writing (DAO96) fills a BIN with its cue sheet only (a path ending in \".bin\" or "
                "\".cue\"), and this path makes a plain image"};
    return {};
}

}  // namespace NewSDK
