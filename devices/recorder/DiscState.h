// Disc-state checks asked before writing or erasing.
#pragma once

namespace DrvLib {

class MMDevice;

// The disc information's erasable bit (byte 2 bit 4, MMC-6 6.22.3); when the
// disc information cannot be read, whether the medium is rewritable.
bool IsDiscErasable(MMDevice* device);

// True for an empty or incomplete disc (disc status 0 or 1), and always for
// media written in place (DVD-RAM, DVD-RW restricted overwrite, DVD-RW,
// DVD+RW, DVD+RW DL, BD-RE).
bool CanWriteDisc(MMDevice* device);

}  // namespace DrvLib
