// SingleDiscID: the identity of the disc in one recorder, so that a caller
// can tell later whether the drive still holds the same disc: the first
// session number and sectors 16, 32 and 128.
#pragma once

#include "devices/recorder/Driver.h"
#include "devices/recorder/MMDevice.h"

#include <cstdint>

namespace DrvLib {

class SingleDiscID : public IDiscID {
public:
    static constexpr uint32_t kBlockSize = 2048;

    SingleDiscID(uint8_t mediumType, int32_t firstSession);

    // True for another SingleDiscID with the same first session and the same
    // three sectors; the medium type is not compared.
    bool Compare(const IDiscID* other) const override;

    uint8_t GetMediumType() const { return mediumType_; }
    int32_t GetFirstSession() const { return firstSession_; }
    uint8_t* Block(int i) { return blocks_[i]; }
    const uint8_t* Block(int i) const { return blocks_[i]; }

private:
    uint8_t mediumType_;
    int32_t firstSession_;
    uint8_t blocks_[3][kBlockSize] = {};
};

// The identity of the disc in device, owned by the caller; null when no
// medium is ready or its information cannot be read. A disc without sessions
// gives three zero blocks; a sector that cannot be read stays zero.
IDiscID* CreateDiscID(MMDevice& device);

}  // namespace DrvLib
