// VerifyFileTask: reads back one file, or a folder with everything below it,
// of a file tree from the disc in the recorder and counts the files whose
// data cannot be read whole. Each file is read along the extents its file
// system recorded (UDF allocation descriptors, embedded data, or one run
// from its first sector); a sector that cannot be read ends that file's
// read, so an unreadable sector is reported, never passed for read. Nothing
// is compared.
//
// Events: VerifyFile per file, VerifyError (the file, "Reading error") per
// file read short, VerifyDone with the count once the walk has begun.
//
// Result codes: Result::NoMedium (23) no medium, Result::BadParameter (2) no
// tree, Result::InvalidSourcePath (8) no node at the path,
// Result::GeneralError (4) a node of no known kind (these four queue no
// VerifyDone); Result::AbortedByUser (138) aborted; Result::UnknownError (101)
// any other failure. Files read short do not change the result. The recorder
// is named as the error device for 23.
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

struct VerifyFileRecord {
    std::shared_ptr<FileSys::Directory> tree;  // shared while the job reads it
    KString path;                              // in the tree; "" the root
};

class VerifyFileTask : public ReadbackTask {
public:
    VerifyFileTask(const VerifyFileRecord& record, CallBacks* sink);

    int Run(DrvLib::MMDevice* device) override;
    std::uint64_t GetSize() override { return 0; }
    void Abort() override { aborted_.store(true); }

    int GetErrorCount() const { return errors_; }

private:
    int VerifyNode(DrvLib::MMDevice& device, FileSys::FSObject& node);
    int VerifyOneFile(DrvLib::MMDevice& device, FileSys::File& file);
    void Report(float progress, double done, double total);
    // The bytes read so far of the job's total (whole for a total of 0).
    void ReportRead();

    CallBacks* sink_;
    VerifyFileRecord record_;
    std::atomic<bool> aborted_{false};
    double total_ = 0;
    double read_ = 0;
    int errors_ = 0;
};

}  // namespace Projects

// A new task owned by the caller, in *task.
void CreateVerifyFileTask(Projects::ITask** task, const Projects::VerifyFileRecord& record, CallBacks* sink);
