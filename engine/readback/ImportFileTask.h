// ImportFileTask: copies one file, or a folder with everything below it, out
// of a file tree read from the disc in the recorder (or the project's own
// tree) into a local folder, giving every file and folder the times the tree
// records. A file of a disc's tree is read along the extents its file system
// recorded (UDF allocation descriptors, data embedded in the file entry, or
// one run from its first sector). One producer thread per import reads the
// disc files one after the other, in the order the import takes them, into
// one 20 MB ring, so that reading runs ahead across files. A file of the
// project's own tree is copied from what the project burns: its
// source file (the range of it the node stands for) or the data it holds in
// memory; only a file the project took over from a disc it continues is read
// from that disc, and only while the recorder holds it.
//
// Names come from the disc and are checked before they are joined to a local
// folder: "", ".", "..", and names holding '/', '\', NUL or a control
// character are refused. Folders and files are created inside folders opened
// without following links (openat with O_NOFOLLOW); a file is only ever
// created new (O_EXCL): an existing file or link of the name is left alone
// and refused. An existing folder of the name is used when it is a real
// folder.
//
// Result codes: Result::NoMedium (23) no medium (for a project's tree only
// when a file is to be read from the disc); Result::BadParameter (2) no tree;
// Result::InvalidSourcePath (8) no node at the path; Result::InvalidPath (7) a
// refused name or a local file or folder that cannot be created;
// Result::FileExists (12) a local file of the name exists;
// Result::NotAllowed (1) a file of the project's tree whose disc is not in the
// recorder; Result::GeneralError (4) a node of no known kind, a file that
// arrived shorter than its size (a source that cannot be read, a disc read
// that failed) or could not be written; Result::AbortedByUser (138) aborted;
// Result::UnknownError (101) any other failure. The import stops at the first
// failure: the file it failed on is removed (never left short, nor when its
// folder was removed while it was written: a file that has no name at its
// end fails), the files done before it stay. An aborted import keeps what
// it wrote; one aborted discarding (the process exits) removes every file
// and folder it created again, the last first, each only while its name
// still names it (a folder only when it is empty). The recorder is named as
// the error device for
// Result::NoMedium (23) and for a file that arrived short because a read
// failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/readback/ReadbackTask.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

class CallBacks;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

struct ImportFileRecord {
    std::shared_ptr<FileSys::Directory> tree;  // shared while the job reads it
    KString path;                              // in the tree, "\DIR\A.TXT"; "" the root
    KString localFolder;                       // an existing local folder
    // The tree is the project's own: files are copied from their sources.
    bool projectTree = false;
    // The recorder holds the disc the project's files without a source
    // were taken over from.
    bool discHoldsTree = false;
};

class ImportFileStream;

class ImportFileTask : public ReadbackTask {
public:
    ImportFileTask(const ImportFileRecord& record, CallBacks* sink);
    ~ImportFileTask() override;

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

private:
    // What the import wrote into one local folder, in the order it wrote
    // it: the files it created, and the folders it created or used, each
    // with what it wrote into it.
    struct Made {
        KString name;
        KFileIdentity identity;  // a folder's for a folder
        bool created = true;     // false: a folder that was there already
        std::vector<Made> inside;
    };
    using MadeHere = std::vector<Made>;

    int Import(DrvLib::MMDevice* device);
    // node into the local folder open as folder (a directory file
    // descriptor), noting what it writes there in made; a folder node with
    // an empty name (the tree's root) puts its content into the folder
    // itself.
    int ImportNode(DrvLib::MMDevice& device, FileSys::FSObject& node, int folder, MadeHere& made);
    int ImportFolder(DrvLib::MMDevice& device, FileSys::Directory& directory, int folder, MadeHere& made);
    int ImportOneFile(DrvLib::MMDevice& device, FileSys::File& file, int folder, MadeHere& made);
    // Removes what the import made in folder again (for an abort at the
    // exit), the last first: each file and folder it created only while
    // its name still names it, a folder only once it is empty; it goes
    // into a folder only while that is still the folder it wrote into.
    static void RemoveMade(int folder, const MadeHere& made);
    // How the bytes of one file reached the local file.
    struct Copied {
        std::uint64_t bytes = 0;
        bool writeFailed = false;
        int writeError = 0;       // the errno of the write that failed
        bool readFailed = false;  // a disc read failed: the recorder is to blame
        int readError = 0;
    };
    // True when the bytes of file come from the disc (not from a source the
    // project burns).
    bool ReadsFromDisc(const FileSys::File& file) const;
    // The files below node that are read from the disc, in import order.
    void CollectDiscFiles(const FileSys::FSObject& node);
    Copied CopyFromDisc(DrvLib::MMDevice& device, const FileSys::File& file, int out);
    Copied CopyFromSource(FileSys::File& file, int out);
    // Writes n bytes of data to out and counts them: 0, or the errno of the
    // write that failed.
    int Append(int out, const std::uint8_t* data, std::uint64_t n);
    void Report();

    CallBacks* sink_;
    ImportFileRecord record_;
    std::atomic<bool> aborted_{false};
    double total_ = 0;
    double written_ = 0;
    // The disc files of the import, until the stream takes them over at the
    // first one; the stream lives until the end of Run.
    std::vector<const FileSys::File*> discFiles_;
    std::unique_ptr<ImportFileStream> stream_;
};

}  // namespace Projects

// A new task owned by the caller, in *task.
void CreateImportFileTask(Projects::ITask** task, const Projects::ImportFileRecord& record, CallBacks* sink);
