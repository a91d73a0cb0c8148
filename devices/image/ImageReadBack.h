// The read-back of the image an image recorder wrote for its job, as a disc
// in a drive is read: the verification after a burn reads the image's files
// through it.
#pragma once

#include <memory>

#include "devices/recorder/MMDevice.h"

class CallBacks;

namespace DrvLib {

class ImageDeviceBase;

// The image-file drive (VDImageDevice) over the image the recorder wrote:
// a BIN through the cue sheet the recorder wrote beside it, any other image
// as its 2048-byte sectors whatever the path's extension (a BD-R image
// through the replacements its side file records). Only the file the job
// wrote is read: throws KException Result::FileNotOpened (16) when the
// image is gone or another file stands at its path, and the drive's codes
// when it does not read as a disc (Result::InvalidFileFormat, 15).
std::unique_ptr<MMDevice> OpenWrittenImage(ImageDeviceBase& recorder, CallBacks* sink);

}  // namespace DrvLib
