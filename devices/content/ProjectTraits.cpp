/*
 * Holds a constant table with one row of answers per project type and hands out the row for a type
 * code. The code itself is the index, so a lookup is a range test and an array access, with no
 * search. Two compile-time checks keep the number and the order of the rows in step with the type
 * codes, and a separate row answers for codes outside the table.
 */
#include "devices/content/ProjectTraits.h"

#include <cstddef>

namespace DrvLib {

namespace {

using R = ProjectImageRecorder;

// clang-format off
constexpr ProjectTraits kTraits[] = {
    // type,                       image recorder, continued content,  imports, fixed UDF, DVD on request, CD program
    {QLN_PROJECT_AUDIO,            R::Audio,       kContentUnknown,    false,   false,     false,          true},
    {QLN_PROJECT_CUE,              R::Medium,      kContentUnknown,    false,   false,     false,          true},
    {QLN_PROJECT_ISO,              R::Medium,      kContentISO9660,    true,    false,     false,          false},
    {QLN_PROJECT_VIDEO_CD,         R::VideoCD,     kContentUnknown,    false,   false,     false,          true},
    {QLN_PROJECT_SUPER_VIDEO_CD,   R::VideoCD,     kContentUnknown,    false,   false,     false,          true},
    {QLN_PROJECT_DVD_VIDEO,        R::Medium,      kContentUnknown,    false,   true,      false,          false},
    {QLN_PROJECT_UDF,              R::Medium,      kContentUDF,        true,    false,     false,          false},
    {QLN_PROJECT_ISO_UDF,          R::Medium,      kContentISOAndUDF,  true,    false,     false,          false},
    {QLN_PROJECT_BLURAY,           R::Medium,      kContentUDF,        true,    false,     true,           false},
    {QLN_PROJECT_MIXED_MODE,       R::MixedMode,   kContentUnknown,    false,   false,     false,          true},
    {QLN_PROJECT_RAW,              R::Medium,      kContentUnknown,    false,   false,     false,          true},
};
// clang-format on

constexpr ProjectTraits kNoProject{QLN_PROJECT_NONE, R::Medium, kContentUnknown, false, false, false, false};

constexpr std::size_t kRows = sizeof(kTraits) / sizeof(kTraits[0]);
// A new type code needs its row before this compiles; otherwise TraitsOfProject would index past
// the end of the table.
static_assert(kRows == QLN_PROJECT_TYPE_COUNT, "one row per project type");

// Catches what the count cannot: two swapped rows would still add up, but give both types the
// other's traits.
constexpr bool RowsInCodeOrder()
{
    for (std::size_t i = 0; i < kRows; ++i)
        if (kTraits[i].type != static_cast<int>(i))
            return false;
    return true;
}
static_assert(RowsInCodeOrder(), "rows are indexed by the type code");

}  // namespace

const ProjectTraits& TraitsOfProject(int type)
{
    // The code is signed, so both ends are tested: -1 and QLN_PROJECT_TYPE_COUNT both get
    // kNoProject.
    return type >= 0 && type < QLN_PROJECT_TYPE_COUNT ? kTraits[type] : kNoProject;
}

}  // namespace DrvLib
