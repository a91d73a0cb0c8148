// SpeedTable: the speeds the emulated drive offers and the ones selected by
// SET CD SPEED and SET STREAMING, in kB/s (1000 bytes per second, MMC-6 6.37).
#pragma once

#include "testing/MediumProfile.h"

#include <cstdint>
#include <vector>

namespace Testing {

class SpeedTable {
public:
    SpeedTable() { SetFamily(MediumFamily::Cd); }

    // Speeds for a medium family, fastest last.
    static const std::vector<uint16_t>& ReadSpeeds(MediumFamily family);
    static const std::vector<uint16_t>& WriteSpeeds(MediumFamily family);

    void SetFamily(MediumFamily family);
    MediumFamily GetFamily() const { return family_; }

    // Snap a request to an offered speed: the fastest not above it, the
    // slowest when it is below all; FFFFh or 0 asks for the fastest.
    static uint16_t Snap(const std::vector<uint16_t>& speeds, uint32_t request);
    void SetReadSpeed(uint32_t request) { currentRead_ = Snap(ReadSpeeds(family_), request); }
    void SetWriteSpeed(uint32_t request) { currentWrite_ = Snap(WriteSpeeds(family_), request); }

    uint16_t GetCurrentRead() const { return currentRead_; }
    uint16_t GetCurrentWrite() const { return currentWrite_; }
    uint16_t GetMaxRead() const { return ReadSpeeds(family_).back(); }
    uint16_t GetMaxWrite() const { return WriteSpeeds(family_).back(); }

private:
    MediumFamily family_ = MediumFamily::Cd;
    uint16_t currentRead_ = 0;
    uint16_t currentWrite_ = 0;
};

}  // namespace Testing
