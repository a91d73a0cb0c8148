#include "devices/image/ImageReadBack.h"

#include "devices/image/CueBinImageDevice.h"
#include "devices/image/ImageDeviceBase.h"
#include "devices/image/ImageFiles.h"
#include "devices/image/VDImageDevice.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

// The file at the image path is still the one the job wrote.
void CheckWrittenImage(ImageDeviceBase& recorder)
{
    if (!(KFileIdentity::OfPath(recorder.GetImagePath()) == recorder.ImageIdentity()))
        throw KException(Result::FileNotOpened);
}

}  // namespace

std::unique_ptr<MMDevice> OpenWrittenImage(ImageDeviceBase& recorder, CallBacks* sink)
{
    CheckWrittenImage(recorder);
    // A BIN holds raw sectors that its cue sheet places on the disc; any
    // other image the recorder writes holds the disc's 2048-byte sectors.
    const auto* bin = dynamic_cast<const CueBinImageDevice*>(&recorder);
    const KString described = bin != nullptr ? bin->GetCuePath() : recorder.GetImagePath();
    auto files = std::make_unique<DiskImageFiles>();
    if (!files->Open(described.ToAnsi()))
        throw KException(Result::FileNotOpened);
    auto drive = std::make_unique<VDImageDevice>(std::move(files), bin != nullptr ? "cue" : "iso", sink);
    // What the drive opened is the job's image, not one put at its path meanwhile.
    CheckWrittenImage(recorder);
    return drive;
}

}  // namespace DrvLib
