// The sector-0 tag: the first sector of a session whose file data are
// compressed or encrypted says so, so that readers know to decode them.
//   bytes 0-5  "QLNSDK"
//   byte 6     'e' (65h) when the files are encrypted, else 0
//   byte 7     'c' (63h) when the files are compressed, else 0
//   bytes 8-2047 zero
#pragma once

class FileSysImage;

namespace Projects {

// Writes the tag into the head of image at relative sector 0. KException
// Result::GeneralError (4) "Sector allocation conflict" when that sector is
// already there.
void WriteCompressEncryptMarker(FileSysImage& image, bool encrypted, bool compressed);

}  // namespace Projects
