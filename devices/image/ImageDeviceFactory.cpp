#include "devices/image/ImageDeviceFactory.h"

#include <algorithm>
#include <optional>

#include "devices/content/ProjectTraits.h"
#include "devices/image/BDRImageDevice.h"
#include "devices/image/BDRNames.h"
#include "devices/image/CDImageDevice.h"
#include "devices/image/CueBinImageDevice.h"
#include "devices/image/DVDImageDevice.h"
#include "devices/image/ImageFiles.h"
#include "devices/image/VDImageDevice.h"
#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/ResultCode.h"

namespace DrvLib {

namespace {

void Log(CallBacks* sink, const KString& line, int level = LogLevel::Error)
{
    ILogger* log = sink != nullptr ? sink->GetLogger() : nullptr;
    if (log != nullptr)
        log->Log(level, line);
}

void LogNoDevice(MediumType medium, CallBacks* sink)
{
    KString name;
    try {
        name = medium.GetName();
    } catch (const KException&) {
        name = KString::FromFormat("%u", unsigned(medium.GetCode()));
    }
    Log(sink, "Could not create image device for " + name + " disc type.", LogLevel::Normal);
}

}  // namespace

namespace {

bool HasCDRecorderOfItsOwn(int projectType) { return TraitsOfProject(projectType).HasCDImageRecorder(); }

bool IsBinPath(const KString& path) { return ImageExtension(path.ToAnsi()) == "bin"; }

// The file that holds the image at path, empty when there is none: the path
// itself, or for a BIN that is not there the cue sheet beside it (which
// names its data files itself).
KString ExistingImage(const KString& path)
{
    struct stat info;
    if (KFile::Stat(path, &info) == 0)
        return path;
    if (IsBinPath(path)) {
        const KString cue((ImageBasePath(path.ToAnsi()) + ".cue").c_str());
        if (KFile::Stat(cue, &info) == 0)
            return cue;
    }
    return KString();
}

// A write-once Blu-ray image, written with pseudo-overwrite.
bool IsPseudoOverwriteImage(MediumType medium, int projectType)
{
    return !HasCDRecorderOfItsOwn(projectType) && medium.IsBD() && medium.GetCode() != MediumType::kBDRE;
}

// Whether the image at path and a BD-R side file beside it are there.
bool PairIsThere(const KString& path)
{
    struct stat info;
    const std::vector<KString> sides = BDRNames::SidePathsOf(path);
    return KFile::Stat(path, &info) == 0 &&
           std::any_of(sides.begin(), sides.end(), [&](const KString& side) { return KFile::Stat(side, &info) == 0; });
}

// The BD-R side file beside the existing image at path, what it is to the
// image (BDRImageDevice::ReadSideFile), with its log line in *fault and its
// path in *found; none when the image or the side file is not there.
std::optional<BDRImageDevice::Side> BDRSideFileOf(const KString& path, KString* fault, KString* found = nullptr)
{
    if (!PairIsThere(path))
        return std::nullopt;
    BDRDiscState state;
    return BDRImageDevice::ReadSideFile(path, -1, -1, state, fault, found);
}

}  // namespace

bool WritesCueSheet(const KString& path, MediumType medium, int projectType)
{
    return HasCDRecorderOfItsOwn(projectType) || (medium.IsCD() && IsBinPath(path));
}

bool ContinuesImage(const KString& path, MediumType medium, int projectType, KString* foreignSide)
{
    if (foreignSide != nullptr)
        *foreignSide = KString();
    if (!IsPseudoOverwriteImage(medium, projectType))
        return false;
    KString found;
    const std::optional<BDRImageDevice::Side> side = BDRSideFileOf(path, nullptr, &found);
    const bool other = side == BDRImageDevice::Side::OtherImage;
    if (other && foreignSide != nullptr)
        *foreignSide = found;
    return side.has_value() && !other;
}

bool BDRImageIsThere(const KString& path, MediumType medium, int projectType)
{
    return !IsPseudoOverwriteImage(medium, projectType) || PairIsThere(path);
}

std::optional<uint64_t> BDRImageStateOf(const KString& path, MediumType medium, int projectType)
{
    BDRDiscState state;
    KFile image;
    image.HoldFromForks();
    if (!IsPseudoOverwriteImage(medium, projectType) || !PairIsThere(path) || !image.OpenRegular(path, -1))
        return std::nullopt;
    const int descriptor = fileno(image.GetHandle());
    if (BDRImageDevice::ReadSideFile(path, -1, descriptor, state, nullptr) != BDRImageDevice::Side::Own)
        return std::nullopt;
    return state.Seal(descriptor);
}

KString SideFileOf(const KString& path, MediumType medium, int projectType)
{
    if (WritesCueSheet(path, medium, projectType))
        return KString((ImageBasePath(path.ToAnsi()) + ".cue").c_str());
    if (IsPseudoOverwriteImage(medium, projectType))
        return BDRNames::SidePathOf(path);
    return KString();
}

bool IsBinPathForOtherMedium(const KString& path, MediumType medium, int projectType)
{
    return !HasCDRecorderOfItsOwn(projectType) && !medium.IsCD() && IsBinPath(path);
}

namespace {

ImageDeviceBase* Made(ImageDeviceBase* device, bool writtenByJobs)
{
    device->SetWrittenByJobs(writtenByJobs);
    return device;
}

// The read-only drive over the existing image at path. To the recorder jobs
// write to, a file there that holds no disc the drive reads (an empty one,
// as a burn killed right after creating its image leaves; one cut short
// before its first volume descriptor; any other file) is what it is to
// every burn there: a file that is not written over, Result::FileExists
// (12) until the host removes it. The read recorder answers the drive's
// own code. Something there that cannot be opened as a file (a folder, a
// named pipe, a device, a file that may not be read) is
// Result::FileNotOpened (16) to both, logged.
ImageDeviceBase* OpenExistingImage(const KString& path, bool freshImage, CallBacks* sink, bool writtenByJobs)
{
    try {
        return Made(new VDImageDevice(path, freshImage, sink), writtenByJobs);
    } catch (const KException& e) {
        if (e.GetCode() == Result::FileNotOpened)
            Log(sink, "the image file \"" + path + "\" cannot be opened: it is no regular file that can be read.");
        if (!writtenByJobs || e.GetCode() != Result::InvalidFileFormat)
            throw;
        Log(sink, "the image file \"" + path +
                          "\" cannot be written: a file is there already, and it holds no disc that can be read.");
        throw KException(Result::FileExists);
    }
}

// The recorder of a new CD image at path: a BIN with its cue sheet for a
// ".bin" path, else a plain image.
CDImageDevice* NewCDImageDevice(const KString& path, bool freshImage, CallBacks* sink)
{
    if (IsBinPath(path))
        return new CueBinImageDevice(path, freshImage, sink);
    return new CDImageDevice(path, freshImage, sink);
}

}  // namespace

MMDevice* CreateImageDevice(const KString& path, bool freshImage, MediumType medium, CallBacks* sink,
                            bool writtenByJobs)
{
    const bool writeOnceBD = IsPseudoOverwriteImage(medium, QLN_PROJECT_NONE);
    // A BD-R image is the BD-R its side file records, whatever the medium
    // asked for: its sessions read through their replacements, or the blank
    // BD-R when it records none. One whose side file cannot be taken holds
    // no state that can be known: a BD-R recorder would read it as
    // unformatted and format over its sessions, the image alone may hold a
    // session's copies made in part. An image beside the side file of
    // another one (whose name it shares) is what it is.
    KString fault;
    const std::optional<BDRImageDevice::Side> side = BDRSideFileOf(path, &fault);
    if (side == BDRImageDevice::Side::Own)
        return Made(new BDRImageDevice(path, sink), writtenByJobs);
    if (side == BDRImageDevice::Side::OtherImage)
        Log(sink, fault + "; the image is read as it is: " + path, LogLevel::Notice);
    else if (side.has_value()) {
        Log(sink, fault + "; its image is refused: " + path);
        throw KException(BDRImageDevice::ResultOf(*side));
    }
    // An existing image is opened as a read-only drive, never overwritten;
    // its construction throws when the file is no image it can read.
    const KString existing = ExistingImage(path);
    if (!existing.IsEmpty())
        return OpenExistingImage(existing, freshImage, sink, writtenByJobs);
    if (medium.IsCD())
        return Made(NewCDImageDevice(path, freshImage, sink), writtenByJobs);
    if (medium.IsDVD())
        return Made(new DVDImageDevice(path, freshImage, sink), writtenByJobs);
    if (medium.GetCode() == MediumType::kBDRE)
        return Made(new BDREImageDevice(path, freshImage, sink), writtenByJobs);
    if (writeOnceBD)
        return Made(new BDRImageDevice(path, sink), writtenByJobs);
    LogNoDevice(medium, sink);
    return nullptr;
}

MMDevice* CreateProjectImageDevice(const KString& path, bool freshImage, MediumType medium, CallBacks* sink,
                                   int projectType, bool writtenByJobs)
{
    // An existing image is the disc it holds, whatever the project.
    if (!ExistingImage(path).IsEmpty())
        return CreateImageDevice(path, freshImage, medium, sink, writtenByJobs);
    const ProjectTraits& traits = TraitsOfProject(projectType);
    CDImageDevice* cd = nullptr;
    switch (traits.imageRecorder) {
    case ProjectImageRecorder::Audio:
        cd = new CDAudioImageDevice(path, freshImage, sink);
        break;
    case ProjectImageRecorder::VideoCD:
        cd = new CDVCDImageDevice(path, freshImage, sink);
        break;
    case ProjectImageRecorder::MixedMode:
        cd = new CDMixedModeImageDevice(path, freshImage, sink);
        break;
    case ProjectImageRecorder::Medium:
        if (!traits.cdProgram || !medium.IsCD())
            return CreateImageDevice(path, freshImage, medium, sink, writtenByJobs);
        cd = NewCDImageDevice(path, freshImage, sink);
        break;
    }
    // The blank CD holds what the project's cue sheet or tracks address.
    if (traits.cdProgram)
        cd->HoldCDProgram();
    return Made(cd, writtenByJobs);
}

}  // namespace DrvLib
