#include "devices/recorder/MediumType.h"

#include "foundation/KException.h"

#include <array>

namespace {

enum class Family : uint8_t { None, CD, DVD, BD, HDDVD };

// Flags of a medium.
enum Flag : uint16_t {
    kRecordable = 0x01,        // every code but the read-only media
    kRewritable = 0x02,        // erasable and written again
    kOverwritable = 0x04,      // written in place without sessions
    kInPlace = 0x08,           // overwritable, or DVD-RW restricted overwrite
    kMinusRW = 0x10,           // DVD-RW in restricted overwrite or sequential recording
    kTestWritableDVD = 0x20,   // simulates writing without a capability to ask
    kAlwaysIncomplete = 0x40,  // disc status always incomplete
};

using W = MediumType::WriteTask;
using E = MediumType::EraseMethod;
using P = MediumType::WritePage;
using I = MediumType::Identifier;

// One row per code, in code order. HD DVD-RAM and the HD DVD dual-layer codes
// (25-27) are deliberately outside the HD DVD class: no write path handles
// them, and they count at CD speed like the other unclassified codes. DVD+RW
// DL takes the track-at-once page and DVD-RW sequential has no identifier, as
// the write-parameters and media-information rules name the codes they treat.
struct Traits {
    const char* name;
    Family family;
    uint16_t flags;
    uint8_t linkSize;
    W writeTask;
    E erase;
    P page;
    I identifier;
};

constexpr uint16_t kR = kRecordable;
constexpr uint16_t kRW = kRecordable | kRewritable;

// clang-format off
constexpr Traits kTraits[MediumType::kCodeCount] = {
    // name, family, flags,
    //     link size, write task, erase method, write-parameters page, identifier
    {"UNKNOWN",                     Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"CD-ROM",                      Family::CD,    0,
        0,  W::None,        E::Blank,           P::CD,                   I::None},
    {"CD-R",                        Family::CD,    kR,
        0,  W::CD,          E::Blank,           P::CD,                   I::ATIP},
    {"CD-RW",                       Family::CD,    kRW,
        0,  W::CD,          E::Blank,           P::CD,                   I::ATIP},
    {"DVD-ROM",                     Family::DVD,   0,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"DVD-R",                       Family::DVD,   kR | kTestWritableDVD,
        16, W::DVDMinusR,   E::Blank,           P::DVDMinusR,            I::DVDMinus},
    {"DVD-RAM",                     Family::DVD,   kRW | kOverwritable | kInPlace | kAlwaysIncomplete,
        16, W::DVDRAM,      E::WipeDVDRAM,      P::DVDRAM,               I::None},
    {"DVD-RW Restricted Overwrite", Family::DVD,   kRW | kInPlace | kMinusRW,
        0,  W::DVDMinusRW,  E::Blank,           P::NotSent,              I::None},
    {"DVD-RW",                      Family::DVD,   kRW,
        16, W::None,        E::Blank,           P::TrackAtOnce,          I::DVDMinus},
    {"DVD-RW Sequential Recording", Family::DVD,   kRW | kMinusRW | kTestWritableDVD,
        16, W::DVDMinusRW,  E::Blank,           P::DVDMinusRWSequential, I::None},
    {"DVD+RW",                      Family::DVD,   kRW | kOverwritable | kInPlace,
        0,  W::DVDPlusRW,   E::FormatDVDPlusRW, P::DVDPlus,              I::DVDPlus},
    {"DVD+R",                       Family::DVD,   kR,
        0,  W::DVDPlusR,    E::Blank,           P::DVDPlus,              I::DVDPlus},
    {"DDCD-ROM",                    Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"DDCD-R",                      Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"DDCD-RW",                     Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"DVD+R DL",                    Family::DVD,   kR,
        0,  W::DVDPlusR,    E::Blank,           P::DVDPlus,              I::DVDPlus},
    {"DVD+RW DL",                   Family::DVD,   kRW | kOverwritable | kInPlace,
        0,  W::DVDPlusRW,   E::Blank,           P::TrackAtOnce,          I::None},
    {"DVD-R DL",                    Family::DVD,   kR,
        0,  W::DVDMinusRDL, E::Blank,           P::TrackAtOnce,          I::None},
    {"BD-R",                        Family::BD,    kR,
        0,  W::BDR,         E::Blank,           P::TrackAtOnce,          I::BD},
    {"BD-RE",                       Family::BD,    kRW | kOverwritable | kInPlace,
        0,  W::BDRE,        E::WipeBDRE,        P::TrackAtOnce,          I::BD},
    {"BD-ROM",                      Family::BD,    0,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"BD-R RRM",                    Family::BD,    kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"HD DVD-R",                    Family::HDDVD, kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"HD DVD-RW",                   Family::HDDVD, kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"HD DVD-ROM",                  Family::HDDVD, 0,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"HD DVD-RAM",                  Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"HD DVD-R DL",                 Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
    {"HD DVD-RW DL",                Family::None,  kR,
        0,  W::None,        E::Blank,           P::TrackAtOnce,          I::None},
};
// clang-format on

const Traits* Find(uint8_t code) { return code < MediumType::kCodeCount ? &kTraits[code] : nullptr; }

// The row of a code; a code beyond the table is read as the unknown medium.
const Traits& OfCode(uint8_t code) { return code < MediumType::kCodeCount ? kTraits[code] : kTraits[0]; }

bool InFamily(uint8_t code, Family family)
{
    const Traits* t = Find(code);
    return t != nullptr && t->family == family;
}

bool HasFlag(uint8_t code, uint16_t flag)
{
    const Traits* t = Find(code);
    return t != nullptr && (t->flags & flag) != 0;
}

}  // namespace

bool MediumType::IsCD() const { return InFamily(code_, Family::CD); }
bool MediumType::IsDVD() const { return InFamily(code_, Family::DVD); }
bool MediumType::IsBD() const { return InFamily(code_, Family::BD); }
bool MediumType::IsHDDVD() const { return InFamily(code_, Family::HDDVD); }

bool MediumType::IsOverwritable() const { return HasFlag(code_, kOverwritable); }
bool MediumType::IsRewritable() const { return HasFlag(code_, kRewritable); }
bool MediumType::IsWrittenInPlace() const { return HasFlag(code_, kInPlace); }
bool MediumType::IsDVDMinusRW() const { return HasFlag(code_, kMinusRW); }
bool MediumType::IsTestWritableDVD() const { return HasFlag(code_, kTestWritableDVD); }
bool MediumType::IsAlwaysIncomplete() const { return HasFlag(code_, kAlwaysIncomplete); }

// A code beyond the table counts as recordable, like the unknown medium.
bool MediumType::IsRecordable() const
{
    const Traits* t = Find(code_);
    return t == nullptr || (t->flags & kRecordable) != 0;
}

uint8_t MediumType::GetLinkSize() const { return OfCode(code_).linkSize; }
MediumType::WriteTask MediumType::GetWriteTask() const { return OfCode(code_).writeTask; }
MediumType::EraseMethod MediumType::GetEraseMethod() const { return OfCode(code_).erase; }
MediumType::WritePage MediumType::GetWritePage() const { return OfCode(code_).page; }
MediumType::Identifier MediumType::GetIdentifier() const { return OfCode(code_).identifier; }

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
