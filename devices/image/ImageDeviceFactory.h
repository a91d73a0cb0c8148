// The factories that choose an image recorder for a target path, a medium
// type and a project. The caller owns the result and deletes it through
// MMDevice.
#pragma once

#include <cstdint>
#include <optional>

#include "devices/recorder/MMDevice.h"
#include "devices/recorder/MediumType.h"
#include "foundation/KString.h"
#include "records/ProjectTypes.h"

class CallBacks;

namespace DrvLib {

// A path that names an existing file gives the read-only image-file drive
// over it (VDImageDevice; its KException passes on when the file is no
// image it reads, except that the recorder jobs write to answers
// Result::FileExists (12), with an error line, for a file that holds no
// disc it reads: a file that is not written over), and so does a ".bin"
// path that names no file while the cue sheet beside it (".cue") is there:
// the drive reads that cue sheet.
// Before those, an existing image with its own BD-R side file beside it
// gives the BD-R it records (a BDRImageDevice; blank when it records no
// session), whatever the medium; where its side file is there but cannot be
// taken (BDRImageDevice::ReadSideFile: cut short, contradicting itself, not
// a readable file) it throws KException with that code, whatever the medium,
// with an error line through the sink's logger naming the side file and
// what is wrong. An image beside a side file that records another image
// (whose name it shares: "W.img" beside the "W.bdi" of "W.iso"), or another
// state of it (an older copy of its side file put back), is opened as any
// other existing image, with a notice naming both.
// Otherwise a recorder for the medium type: CD media give a CDImageDevice (a
// CueBinImageDevice, BIN with cue sheet, when the path's extension is
// "bin"), DVD media a DVDImageDevice, BD-RE a BDREImageDevice, other BD
// media a BDRImageDevice.
// Null, with a log line through the sink's logger, when no class fits.
// writtenByJobs: the recorder jobs write to, which takes its image when a
// job begins (ImageDeviceBase::SetWrittenByJobs).
MMDevice* CreateImageDevice(const KString& path, bool freshImage, MediumType medium, CallBacks* sink,
                            bool writtenByJobs = false);

// An existing image is opened as CreateImageDevice opens it, whatever the
// project: it is never shown as a blank disc to write. For a new image the
// image recorder of the project type's traits (ProjectTraits) chooses first:
// audio projects get a CDAudioImageDevice, Video CD and Super Video CD
// projects a CDVCDImageDevice, mixed-mode projects a CDMixedModeImageDevice.
// Every other project, and QLN_PROJECT_NONE, goes to CreateImageDevice. The
// blank CD of a project that writes a CD program (ProjectTraits::cdProgram:
// by cue sheet or track at once) holds what a CD's times address
// (CDImageDevice::HoldCDProgram).
MMDevice* CreateProjectImageDevice(const KString& path, bool freshImage, MediumType medium, CallBacks* sink,
                                   int projectType, bool writtenByJobs = false);

// Whether the recorder CreateProjectImageDevice chooses for a new image at
// path writes a cue sheet beside it (the path with ".cue" for its extension):
// the audio, Video CD and mixed-mode projects' recorders always do, a CD
// image whose path ends in ".bin" does.
bool WritesCueSheet(const KString& path, MediumType medium, int projectType);
// Whether CreateProjectImageDevice continues the image at path rather than
// writing a new one: a BD-R image (pseudo-overwrite) whose side file stands
// beside it, unless that side file records another image or another state
// of it (BDRImageDevice::Side::OtherImage). *foreignSide
// (may be null) is then that side file's path, else empty.
bool ContinuesImage(const KString& path, MediumType medium, int projectType, KString* foreignSide = nullptr);
// Whether a project of that type and medium that continues a BD-R image at
// path (pseudo-overwrite) finds one there: the image and a side file beside
// it (whatever that side file records). True for any other project.
bool BDRImageIsThere(const KString& path, MediumType medium, int projectType);
// The state the BD-R image at path holds beside its side file, by its Seal
// (BDRDiscState::Seal: what the side file records and what the image holds
// of it): none where the pair is not there, its side file is not the
// image's, or the project writes no BD-R image.
std::optional<uint64_t> BDRImageStateOf(const KString& path, MediumType medium, int projectType);
// The file the recorder CreateProjectImageDevice chooses for a new image at
// path writes beside it, empty when none: the cue sheet of a BIN/CUE image,
// the side file of a BD-R image.
KString SideFileOf(const KString& path, MediumType medium, int projectType);
// Whether a path ending in ".bin" asks for an image no BIN holds: a BIN with
// its cue sheet is a CD image, so a DVD or Blu-ray image cannot be one.
bool IsBinPathForOtherMedium(const KString& path, MediumType medium, int projectType);

}  // namespace DrvLib
