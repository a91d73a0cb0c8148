// ImportFileTask: copies one file, or a folder with everything below it, out
// of a file tree read from the disc in the recorder (or the project's own
// tree) into a local folder, giving every file and folder the times the tree
// records. Each file is read along the extents its file system recorded
// (UDF allocation descriptors, data embedded in the file entry, or one run
// from its first sector) by a producer thread into a 20 MB ring.
//
// Names come from the disc and are checked before they are joined to a local
// folder: "", ".", "..", and names holding '/', '\', NUL or a control
// character are refused. Folders and files are created inside folders opened
// without following links (openat with O_NOFOLLOW); a file is only ever
// created new (O_EXCL): an existing file or link of the name is left alone
// and refused. An existing folder of the name is used when it is a real
// folder.
//
// Result codes: 23 no medium; 2 no tree; 8 no node at the path; 7 a refused
// name or a local file or folder that cannot be created; 12 a local file of
// the name exists; 4 a node of no known kind, a file that arrived shorter
// than its size or could not be written; 138 aborted; 101 any other failure.
// The import stops at the first failure; what was done stays. The recorder
// is named as the error device for 23 and for a file that arrived short
// because a read failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/readback/ReadbackTask.h"
#include "filesystems/tree/FSObject.h"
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
};

class ImportFileTask : public ReadbackTask {
public:
    ImportFileTask(const ImportFileRecord& record, CallBacks* sink);

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

private:
    // node into the local folder open as folder (a directory file
    // descriptor); a folder node with an empty name (the tree's root) puts
    // its content into the folder itself.
    int ImportNode(DrvLib::MMDevice& device, FileSys::FSObject& node, int folder);
    int ImportFolder(DrvLib::MMDevice& device, FileSys::Directory& directory, int folder);
    int ImportOneFile(DrvLib::MMDevice& device, FileSys::File& file, int folder);
    void Report();

    CallBacks* sink_;
    ImportFileRecord record_;
    std::atomic<bool> aborted_{false};
    double total_ = 0;
    double written_ = 0;
};

}  // namespace Projects

// A new task owned by the caller, in *task.
void CreateImportFileTask(Projects::ITask** task, const Projects::ImportFileRecord& record, CallBacks* sink);
