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

// A multi-recorder device whose members all hold DVD-RW in restricted
// overwrite or sequential recording (true as well when it has no member);
// false for a single recorder. Such a device may report no medium type of its
// own and is then treated as DVD-RW in restricted overwrite.
bool AllMembersHoldDVDMinusRW(MMDevice& device);

}  // namespace DrvLib
