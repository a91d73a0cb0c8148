// MediumProfile: the kinds of media the emulated recorder can hold and what
// each one is (MMC-6 profile, family, how it records, default capacity).
#pragma once

#include <cstdint>

namespace Testing {

enum class MediumKind : uint8_t {
    CdRom,
    CdR,
    CdRw,
    DvdRom,
    DvdR,
    DvdRDualLayer,
    DvdRwSequential,
    DvdRwRestricted,
    DvdPlusR,
    DvdPlusRDualLayer,
    DvdPlusRw,
    DvdRam,
    BdRom,
    BdR,        // sequential recording mode (SRM), pseudo-overwrite off
    BdRPow,     // SRM with pseudo-overwrite (after FORMAT UNIT sub-type 0)
    BdRRandom,  // random recording mode (RRM)
    BdRe,
};

enum class MediumFamily : uint8_t { Cd, Dvd, Bd };

// How data lands on the medium.
enum class Recording : uint8_t {
    ReadOnly,    // pressed or loaded from an image
    Sequential,  // tracks and sessions, writes at the next writable address
    Random,      // one formatted track, writes anywhere
};

struct MediumProfile {
    MediumKind kind;
    uint16_t profile;  // MMC-6 profile number
    MediumFamily family;
    Recording recording;
    bool writeOnce;           // R media
    bool erasable;            // RW/RE/RAM: BLANK or FORMAT can reuse it
    bool needsFormat;         // must be formatted before writing (DVD+RW, BD-RE)
    uint32_t capacity;        // user blocks of a fresh medium (CD: program area)
    uint32_t trackAlignment;  // track starts fall on multiples of this
    const char* name;

    static const MediumProfile& Get(MediumKind kind);
    bool IsCd() const { return family == MediumFamily::Cd; }
    bool IsDvd() const { return family == MediumFamily::Dvd; }
    bool IsBd() const { return family == MediumFamily::Bd; }
};

}  // namespace Testing
