#include "devices/recorder/MediumType.h"

#include "foundation/KException.h"

#include <array>

namespace {

enum class Family : uint8_t { None, CD, DVD, BD, HDDVD };

// One row per code, in code order. HD DVD-RAM and the HD DVD dual-layer codes
// (25-27) are deliberately outside the HD DVD class: no write path handles
// them, and they count at CD speed like the other unclassified codes.
struct Traits {
    const char* name;
    Family family;
    bool rewritable;
    bool overwritable;
    bool recordable;
};

constexpr Traits kTraits[MediumType::kCodeCount] = {
        {"UNKNOWN", Family::None, false, false, true},
        {"CD-ROM", Family::CD, false, false, false},
        {"CD-R", Family::CD, false, false, true},
        {"CD-RW", Family::CD, true, false, true},
        {"DVD-ROM", Family::DVD, false, false, false},
        {"DVD-R", Family::DVD, false, false, true},
        {"DVD-RAM", Family::DVD, true, true, true},
        {"DVD-RW Restricted Overwrite", Family::DVD, true, false, true},
        {"DVD-RW", Family::DVD, true, false, true},
        {"DVD-RW Sequential Recording", Family::DVD, true, false, true},
        {"DVD+RW", Family::DVD, true, true, true},
        {"DVD+R", Family::DVD, false, false, true},
        {"DDCD-ROM", Family::None, false, false, true},
        {"DDCD-R", Family::None, false, false, true},
        {"DDCD-RW", Family::None, false, false, true},
        {"DVD+R DL", Family::DVD, false, false, true},
        {"DVD+RW DL", Family::DVD, true, true, true},
        {"DVD-R DL", Family::DVD, false, false, true},
        {"BD-R", Family::BD, false, false, true},
        {"BD-RE", Family::BD, true, true, true},
        {"BD-ROM", Family::BD, false, false, false},
        {"BD-R RRM", Family::BD, false, false, true},
        {"HD DVD-R", Family::HDDVD, false, false, true},
        {"HD DVD-RW", Family::HDDVD, false, false, true},
        {"HD DVD-ROM", Family::HDDVD, false, false, false},
        {"HD DVD-RAM", Family::None, false, false, true},
        {"HD DVD-R DL", Family::None, false, false, true},
        {"HD DVD-RW DL", Family::None, false, false, true},
};

const Traits* Find(uint8_t code) { return code < MediumType::kCodeCount ? &kTraits[code] : nullptr; }

bool InFamily(uint8_t code, Family family)
{
    const Traits* t = Find(code);
    return t != nullptr && t->family == family;
}

}  // namespace

bool MediumType::IsCD() const { return InFamily(code_, Family::CD); }
bool MediumType::IsDVD() const { return InFamily(code_, Family::DVD); }
bool MediumType::IsBD() const { return InFamily(code_, Family::BD); }
bool MediumType::IsHDDVD() const { return InFamily(code_, Family::HDDVD); }

bool MediumType::IsOverwritable() const
{
    const Traits* t = Find(code_);
    return t != nullptr && t->overwritable;
}

bool MediumType::IsRewritable() const
{
    const Traits* t = Find(code_);
    return t != nullptr && t->rewritable;
}

bool MediumType::IsRecordable() const
{
    const Traits* t = Find(code_);
    return t == nullptr || t->recordable;
}

double MediumType::GetOneXSpeed() const
{
    if (IsDVD())
        return 1385.0f;
    if (IsBD())
        return 4495.5f;
    return 176.4f;
}

const KString& MediumType::GetName() const
{
    static const std::array<KString, kCodeCount> names = [] {
        std::array<KString, kCodeCount> n;
        for (int i = 0; i < kCodeCount; ++i)
            n[i] = kTraits[i].name;
        return n;
    }();
    if (code_ >= kCodeCount)
        throw KException(Result::GeneralError);
    return names[code_];
}
