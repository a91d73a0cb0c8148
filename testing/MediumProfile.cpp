// MediumProfile: table of emulated media.
#include "testing/MediumProfile.h"

namespace Testing {

namespace {

using F = MediumFamily;
using R = Recording;

// Capacities are those of common 80-minute CDs, 4.7/8.5 GB DVDs and 25 GB BDs.
constexpr MediumProfile kProfiles[] = {
        {MediumKind::CdRom, 0x0008, F::Cd, R::ReadOnly, false, false, false, 359849, 1, "CD-ROM"},
        {MediumKind::CdR, 0x0009, F::Cd, R::Sequential, true, false, false, 359849, 1, "CD-R"},
        {MediumKind::CdRw, 0x000A, F::Cd, R::Sequential, false, true, false, 359849, 1, "CD-RW"},
        {MediumKind::DvdRom, 0x0010, F::Dvd, R::ReadOnly, false, false, false, 2295104, 16, "DVD-ROM"},
        {MediumKind::DvdR, 0x0011, F::Dvd, R::Sequential, true, false, false, 2298496, 16, "DVD-R"},
        {MediumKind::DvdRDualLayer, 0x0015, F::Dvd, R::Sequential, true, false, false, 4171712, 16, "DVD-R DL"},
        {MediumKind::DvdRwSequential, 0x0014, F::Dvd, R::Sequential, false, true, false, 2297888, 16, "DVD-RW"},
        {MediumKind::DvdRwRestricted, 0x0013, F::Dvd, R::Random, false, true, false, 2297888, 16, "DVD-RW RO"},
        {MediumKind::DvdPlusR, 0x001B, F::Dvd, R::Sequential, true, false, false, 2295104, 16, "DVD+R"},
        {MediumKind::DvdPlusRDualLayer, 0x002B, F::Dvd, R::Sequential, true, false, false, 4173824, 16, "DVD+R DL"},
        {MediumKind::DvdPlusRw, 0x001A, F::Dvd, R::Random, false, true, true, 2295104, 16, "DVD+RW"},
        {MediumKind::DvdRam, 0x0012, F::Dvd, R::Random, false, true, false, 2236704, 16, "DVD-RAM"},
        {MediumKind::BdRom, 0x0040, F::Bd, R::ReadOnly, false, false, false, 12219392, 32, "BD-ROM"},
        {MediumKind::BdR, 0x0041, F::Bd, R::Sequential, true, false, false, 12219392, 32, "BD-R"},
        {MediumKind::BdRPow, 0x0041, F::Bd, R::Sequential, true, false, false, 12088320, 32, "BD-R POW"},
        {MediumKind::BdRRandom, 0x0042, F::Bd, R::Random, true, false, false, 12088320, 32, "BD-R RRM"},
        {MediumKind::BdRe, 0x0043, F::Bd, R::Random, false, true, true, 11826176, 32, "BD-RE"},
};

}  // namespace

// The result refers to a row of the constant table, so it stays valid for the whole run and
// callers may keep it without copying. The search goes by kind because the profile number is not
// unique: BdR and BdRPow both carry 0x0041 and differ in capacity, 12219392 against 12088320
// blocks.
const MediumProfile& MediumProfile::Get(MediumKind kind)
{
    // A linear scan leaves the table free of any tie to the order of the enum. Each kind needs one
    // row of its own, since the first match wins and a second row for the same kind would not be
    // reached.
    for (const MediumProfile& p : kProfiles) {
        if (p.kind == kind)
            return p;
    }
    // A kind without a row gets the first one, the read-only CD-ROM, so that row has to stay
    // first.
    return kProfiles[0];
}

}  // namespace Testing
