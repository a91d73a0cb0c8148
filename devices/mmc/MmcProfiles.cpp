#include "devices/mmc/MmcProfiles.h"

namespace DrvLib {

namespace {

struct ProfileRow {
    uint16_t profile;
    uint8_t medium;
};

// In search order; the first equal profile wins. DVD-RW in restricted
// overwrite (13h) and sequential (14h) mode keep their own codes; the plain
// DVD-RW code 8 is never a drive's.
constexpr ProfileRow kProfiles[] = {
        {0x0008, MediumType::kCDROM},
        {0x0009, MediumType::kCDR},
        {0x000A, MediumType::kCDRW},
        {0x0010, MediumType::kDVDROM},
        {0x0011, MediumType::kDVDR},
        {0x0012, MediumType::kDVDRAM},
        {0x0013, MediumType::kDVDRWRestricted},
        {0x0014, MediumType::kDVDRWSequential},
        {0x001A, MediumType::kDVDPlusRW},
        {0x001B, MediumType::kDVDPlusR},
        {0x0020, MediumType::kDDCDROM},
        {0x0021, MediumType::kDDCDR},
        {0x0022, MediumType::kDDCDRW},
        {0x002B, MediumType::kDVDPlusRDL},
        {0x002A, MediumType::kDVDPlusRWDL},
        {0x0015, MediumType::kDVDRDL},
        {0x0016, MediumType::kDVDRDL},
        {0x0040, MediumType::kBDROM},
        {0x0041, MediumType::kBDR},
        {0x0042, MediumType::kBDRRRM},
        {0x0043, MediumType::kBDRE},
        {0x0050, MediumType::kHDDVDROM},
        {0x0051, MediumType::kHDDVDR},
        {0x0052, MediumType::kHDDVDRAM},
        {0x0053, MediumType::kHDDVDRW},
        {0x0058, MediumType::kHDDVDRDL},
        {0x005A, MediumType::kHDDVDRWDL},
};

}  // namespace

MediumType ProfileToMediumType(uint16_t profile)
{
    for (const ProfileRow& row : kProfiles)
        if (row.profile == profile)
            return MediumType(row.medium);
    return MediumType(MediumType::kUnknown);
}

}  // namespace DrvLib
