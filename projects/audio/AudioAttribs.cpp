/*
 * Keeps audio settings on project tree nodes and checks values meant for them. GetAudioAttribs
 * attaches a default record on first use, so callers edit it in place through the reference. The
 * two checks store nothing and answer 0 or a result code.
 */
#include "projects/audio/AudioAttribs.h"

#include <algorithm>
#include <cstdint>

#include "devices/cd/CDCodeValidation.h"
#include "devices/cd/MSF.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::int32_t kMaxIndexes = 98;  // index points 2 to 99

}  // namespace

std::uint32_t AudioAttribs::PauseSectors() const
{
    const std::int64_t sectors = pauseInFrames ? std::int64_t{pause} : std::int64_t{pause} * kFramesPerSecond;
    // Computed in 64 bits, as 2147483647 seconds times 75 overflows 32. Negative pauses become 0,
    // and larger results stop at UINT32_MAX.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sectors, 0, UINT32_MAX));
}

AudioAttribs& GetAudioAttribs(FileSys::FSObject& node)
{
    if (auto* attribs = node.GetAttributeAs<AudioAttribs>(FileSys::AttrKeys::AudioAttribs))
        return *attribs;
    auto* attribs = new AudioAttribs;
    node.SetAttribute(FileSys::AttrKeys::AudioAttribs, attribs);
    return *attribs;
}

int CheckAudioIndexes(const std::int32_t* values, std::int32_t count, std::uint32_t limit)
{
    if (values == nullptr || count == 0)
        return 0;
    if (count < 0 || count > kMaxIndexes)
        return Result::TooManyAudioIndexes;
    std::int64_t previous = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t value = values[i];
        // Starting from 0, values must rise strictly: with limit 300, 150 then 299 passes, 150
        // then 150 fails.
        if (value <= 0 || value >= std::int64_t{limit} || value <= previous)
            return Result::InvalidAudioIndex;
        previous = value;
    }
    return 0;
}

int CheckAudioCode(const KString& code, bool isDisc)
{
    if (isDisc)
        return IsValidMCN(code) ? 0 : Result::InvalidUpcEan;
    return IsValidISRC(code) ? 0 : Result::InvalidIsrc;
}

}  // namespace Projects
