/*
 * Burns a single image file from sector 0. Adding a file clears the project and hangs the file
 * into the tree as its only node, which image_ points to. Prepare checks write method, emptiness
 * of the disc and capacity, and places the node in sectorImage_; CreateTaskList then joins those
 * items, a cacher and a write task into a list. prepared_ ties the two together: it is set at the
 * end of a successful Prepare, and CreateTaskList refuses to run without it.
 */
#include "projects/image/ImageProject.h"

#include <sys/stat.h>

#include "devices/media/MediumCapacity.h"
#include "devices/media/WriteParameters.h"
#include "devices/recorder/MMDevice.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/FileItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/write/WriteParams.h"
#include "engine/write/WriteTaskFactory.h"
#include "events/sink/CallBacks.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ILogger.h"
#include "foundation/ResultCode.h"
#include "projects/options/ProjectOptionsRecord.h"

namespace Projects {

ImageProject::ImageProject(CallBacks* context) : IProject(context) {}

ImageProject::~ImageProject() = default;

std::unique_ptr<ImageProject> ImageProject::Create(CallBacks* context)
{
    return std::make_unique<ImageProject>(context);
}

int ImageProject::DoClearAll()
{
    prepared_ = false;
    sectorImage_.Reset();  // its item reads the image node
    // The node belongs to the tree, so the pointer is dropped before the base class clears.
    image_ = nullptr;
    return IProject::DoClearAll();
}

int ImageProject::DoAddFile(FileSys::Directory*, const KString& sourcePath, const KString&, int)
{
    // Clearing comes before the path is checked, so a path that fails leaves the project without
    // an image instead of with the earlier one.
    ClearAll();
    struct stat info {};
    // stat follows symbolic links: a link to a regular file is accepted, a folder or a device is
    // not.
    if (stat(sourcePath.GetAnsi(), &info) != 0 || !S_ISREG(info.st_mode)) {
        GetLogger()->Log(LogLevel::Normal, "Error: the image file cannot be read: " + sourcePath);
        return Result::InvalidSourcePath;
    }
    FileSys::File* node = FileSys::NewFile(sourcePath, FSTimes::Now(), 0, static_cast<std::uint64_t>(info.st_size));
    if (!GetRoot()->AddChild(KString("Image"), node))
        return Result::InvalidSourcePath;
    image_ = node;
    return 0;
}

int ImageProject::ResetOptions()
{
    // Prepare decides by the options, so its result does not outlive a change of them.
    prepared_ = false;
    SetOptions(BurnOptionDefaults());
    return 0;
}

int ImageProject::IsMediumSupported(MediumType medium)
{
    // Asked first, because the family test below would let it through as a Blu-ray medium.
    if (medium.GetCode() == MediumType::kBDRRRM)
        return 0;
    return medium.IsCD() || medium.IsDVD() || medium.IsBD() ? 1 : 0;
}

std::uint64_t ImageProject::GetSize() { return image_ != nullptr ? image_->GetSize() : 0; }

bool ImageProject::WriteMethodFits(int writeMethod, MediumType medium) const
{
    // Method 0 fits each medium; any other value fits a CD only.
    if (writeMethod == 0 || medium.IsCD())
        return true;
    GetLogger()->Log(LogLevel::Normal, "Error: The disc is not writable with current write method.");
    return false;
}

int ImageProject::Prepare(DrvLib::MMDevice* recorder)
{
    // Taken back at the start, so that each early return below leaves the project unprepared.
    prepared_ = false;
    sectorImage_.Reset();
    if (image_ == nullptr) {
        GetLogger()->Log(LogLevel::Error, KString("The project has no image file."));
        return Result::NotReady;
    }
    const ProjectOptions options = ReadOptions();
    const MediumType medium = recorder->GetMediumType();
    if (!WriteMethodFits(options.WriteMethod, medium)) {
        GetLogger()->Log(LogLevel::Error, "The image is not written onto a " + medium.GetName() +
                                                  " by the write method the options name.");
        return Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod;
    }

    // The image goes to sector 0: the disc must be empty, unless the burn
    // erases it first (automatic erasing of a rewritable medium).
    if (!(options.AutoErase == 1 && medium.IsRewritable())) {
        std::uint32_t address = 0;
        const int result = DrvLib::GetNextWritableAddress(*recorder, &address, GetLogger());
        if (result != 0)
            return result;
        if (address != 0) {
            GetLogger()->Log(LogLevel::Normal, "Error: Current program area is not empty");
            return Result::SenseCurrentProgramAreaIsNotEmpty;
        }
    }

    image_->SetLocation(0);
    sectorImage_.AddItem(::CreateFileItem(image_, GetSDKContext()));

    // Rounded up to whole sectors: 2049 bytes give (2049 + 2047) / 2048 = 2. An image of zero
    // bytes skips the capacity query.
    const std::uint64_t sectors = (image_->GetSize() + 2047) / 2048;
    if (sectors != 0 && DrvLib::GetMediumCapacity(*recorder) < sectors) {
        GetLogger()->Log(LogLevel::Normal, "Error: Too much data for this mode");
        return Result::TooMuchDataForMode;
    }
    prepared_ = true;
    return 0;
}

int ImageProject::CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list)
{
    if (!prepared_) {
        GetLogger()->Log(LogLevel::Normal, "Error: project is not prepared.");
        return Result::NotAllowed;
    }
    const ProjectOptions options = ReadOptions();
    const MediumType medium = recorder->GetMediumType();
    // Asked again, since the recorder may hold another medium than it did in Prepare.
    if (!WriteMethodFits(options.WriteMethod, medium))
        return Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod;

    ICacher* cacher = CreateDataProjectCacher(static_cast<std::uint32_t>(options.CacheSize), GetSize(),
                                              &sectorImage_.GetItems(), GetSDKContext());
    // The caller's earlier list is replaced, so *list must be null or a list made with new.
    delete *list;
    *list = new TaskList(JobFlagsOf(options), GetSDKContext());

    const WriteParams params = MakeWriteParams(recorder, 0);

    ITask* task = CreateWriteTask(medium, cacher, params, GetSDKContext(), nullptr);
    if (task == nullptr) {
        GetLogger()->Log(LogLevel::Normal, "Error: Medium is not supported by current project");
        return Result::MediumNotSupportedByProject;
    }
    (*list)->AddTask(task);
    return 0;
}

}  // namespace Projects
