/*
 * Reads files of a tree back from the disc and counts those that end short. Run locates the start
 * node and its total bytes, VerifyNode walks down from it, and VerifyOneFile reads each file in
 * blocks, adding to the byte count that the whole job's progress is computed from. An unreadable
 * file is counted and the walk goes on; a non-zero code ends it.
 */
#include "engine/readback/VerifyFileTask.h"

#include <vector>

#include "devices/recorder/MMDevice.h"
#include "engine/readback/ReadbackTree.h"
#include "engine/readback/RingProducer.h"
#include "events/sink/CallBacks.h"
#include "filesystems/udfread/UDFFileReader.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

VerifyFileTask::VerifyFileTask(const VerifyFileRecord& record, CallBacks* sink) : sink_(sink), record_(record) {}

void VerifyFileTask::Report(float progress, double done, double total)
{
    if (sink_ != nullptr)
        sink_->OnProcess(progress, 0.0f, 0.0f, done, total);
}

void VerifyFileTask::ReportRead() { Report(total_ > 0 ? static_cast<float>(read_ / total_) : 1.0f, read_, total_); }

int VerifyFileTask::Run(DrvLib::MMDevice* device)
{
    FileSys::FSObject* node = nullptr;
    // Failures in this first block return at once, before any event is queued. Those in the second
    // only set result, so that the done event still goes out with the errors counted so far.
    try {
        if (const int code = CheckReady(device))
            return code;
        if (const int code = LocateTreeNode(record_.tree, record_.path, &node, &total_))
            return code;
    } catch (const KException& e) {
        return e.GetCode();
    } catch (...) {
        return Result::UnknownError;
    }
    int result = 0;
    try {
        Report(0.0f, 0, total_);
        result = VerifyNode(*device, *node);
    } catch (const KException& e) {
        result = e.GetCode();
    } catch (...) {
        result = Result::UnknownError;
    }
    if (sink_ != nullptr)
        sink_->QueueVerifyDone(errors_);
    return result;
}

int VerifyFileTask::VerifyNode(DrvLib::MMDevice& device, FileSys::FSObject& node)
{
    if (FileSys::File* file = node.AsFile())
        return VerifyOneFile(device, *file);
    FileSys::Directory* directory = node.AsDirectory();
    if (directory == nullptr)
        return Result::GeneralError;
    // Depth first, in child order. A file that reads short returns 0, so its siblings are still
    // visited; an abort comes back as a code and unwinds every level.
    for (std::size_t i = 0; i < directory->GetChildCount(); ++i) {
        if (const int result = VerifyNode(device, *directory->GetChild(i)))
            return result;
    }
    return 0;
}

int VerifyFileTask::VerifyOneFile(DrvLib::MMDevice& device, FileSys::File& file)
{
    const KString path = file.GetFullPath();
    const std::uint64_t size = file.GetSize();
    if (size == 0) {
        if (sink_ != nullptr)
            sink_->QueueVerifyFile(path);
        ReportRead();  // nothing to read: the job's count stays
        return 0;
    }
    SetMaximumReadSpeed(device);
    if (sink_ != nullptr)
        sink_->QueueVerifyFile(path);
    FileSys::UDFLib::UDFFileReader reader(&device, &file);
    std::vector<std::uint8_t> block(kReadbackRequestBytes);
    // The abort flag is looked at between blocks, so a request already running is finished first.
    while (!aborted_.load() && reader.GetPosition() < size) {
        const int got = reader.Read(block.data(), kReadbackRequestBytes);
        if (got <= 0)
            break;
        read_ += got;
        ReportRead();
        // A short block is normal only at the end of the file: 100000 bytes come as 65536 and then
        // 34464, which brings the position to size. Short of that, reading on is given up.
        if (got < static_cast<int>(kReadbackRequestBytes) && reader.GetPosition() < size)
            break;  // a sector could not be read
    }
    // Tested before the position, so that a file cut off by an abort is not counted as unreadable.
    if (aborted_.load())
        return Result::AbortedByUser;
    // One error per file, however much is missing. The unread bytes are never added to read_, so
    // the job's progress then ends below 1.
    if (reader.GetPosition() < size) {
        ++errors_;
        KLogLevel(LogLevel::Normal, "Verification: %s cannot be read past byte %llu", path.GetAnsi(),
                  static_cast<unsigned long long>(reader.GetPosition()));
        if (sink_ != nullptr)
            sink_->QueueVerifyError(path, KString("Reading error"));
    }
    return 0;
}

}  // namespace Projects

void CreateVerifyFileTask(Projects::ITask** task, const Projects::VerifyFileRecord& record, CallBacks* sink)
{
    *task = new Projects::VerifyFileTask(record, sink);
}
