// ImageProject: burns one existing image file of 2048-byte sectors (an ISO
// image) sector for sector from sector 0, track at once. The session's image
// burn makes it as a temporary project beside the current one; the project
// factory does not offer it. Project type -1, option mask 0x52 (write
// method, finalize, eject after burn).
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/image/FileSysImage.h"
#include "projects/core/IProject.h"

namespace Projects {

class ImageProject : public IProject {
public:
    static constexpr int kOptionMask = 0x52;

    explicit ImageProject(CallBacks* context);
    ~ImageProject() override;

    // A new project with an empty tree and no image; the caller owns it.
    static std::unique_ptr<ImageProject> Create(CallBacks* context);

    // 0; may run again.
    int ResetOptions() override;
    int GetProjectType() const override { return QLN_PROJECT_NONE; }
    int GetOptionMask() const override { return kOptionMask; }
    // CD, DVD or Blu-ray, except a BD-R in random recording mode.
    int IsMediumSupported(MediumType medium) override;
    // The image file's size in bytes (0 without one).
    std::uint64_t GetSize() override;
    // Result::NotReady (122) without an image,
    // Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod (459) for
    // session at once on a medium that is not a CD,
    // Result::SenseCurrentProgramAreaIsNotEmpty (326) when the disc is not
    // empty (and will not be erased first), Result::TooMuchDataForMode (145)
    // when the image does not fit; the address query's code.
    int Prepare(DrvLib::MMDevice* recorder) override;
    // Result::NotAllowed (1) unless prepared,
    // Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod (459) as in
    // Prepare, Result::MediumNotSupportedByProject (182) when the medium has
    // no write task.
    int CreateTaskList(DrvLib::MMDevice* recorder, TaskList** list) override;

    bool IsPrepared() const { return prepared_; }

protected:
    int DoClearAll() override;
    // Makes sourcePath the image (replacing an earlier one):
    // Result::InvalidSourcePath (8) when it cannot be read as a regular file.
    // The directory, name and mode are not used.
    int DoAddFile(FileSys::Directory* directory, const KString& sourcePath, const KString& name,
                  int placement) override;

private:
    bool WriteMethodFits(int writeMethod, MediumType medium) const;

    bool prepared_ = false;
    FileSys::File* image_ = nullptr;  // owned by the tree
    FileSysImage sectorImage_;
};

}  // namespace Projects
