/*
 * Judges the figures of an analysed stream against the limits of a disc kind, and turns them into
 * the record for the host. The check returns at the first rule broken. The record functions check
 * nothing, so a refused stream can be described as well.
 */
#include "projects/vcd/MpegFormatRules.h"

#include <cmath>
#include <cstring>

#include "foundation/ResultCode.h"

namespace Projects {

namespace {

constexpr std::uint32_t kVideoCDWidth = 352;
constexpr std::uint32_t kSuperVideoCDWidth = 480;
constexpr std::uint32_t kLowestRefusedBitRate = 2151930;
constexpr std::uint32_t kHighestRefusedBitRate = 104800000;
constexpr std::uint8_t kLargestSuperVideoCDBuffer = 112;

// 24000/1001 is 23.976023..., so the rate is rounded before the comparison; comparing it unrounded
// would fail.
bool IsFilmRate(double rate) { return RoundToDecimals(rate, 3) == 23.976; }

}  // namespace

double RoundToDecimals(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // One extra digit is kept for the rounding: 29.97003 to 2 decimals gives 29970.03, plus 5 is
    // 29975.03, and a tenth of that cut to a whole number is 2997, hence 29.97.
    double scaled = value * scale * 10.0;
    scaled += scaled < 0 ? -5.0 : 5.0;
    return std::trunc(scaled / 10.0) / scale;
}

int CheckVideoCDFormat(const MpegStreamInfo& info, bool superVideoCD)
{
    // Needed for Super Video CD in particular: below, only heights 240 and 288 look at the rate,
    // so a stream without one would pass there.
    if (info.frameRate <= 0.0)
        return Result::InvalidFileFormat;
    if (info.horizontalSize != (superVideoCD ? kSuperVideoCDWidth : kVideoCDWidth))
        return Result::InvalidFileFormat;
    switch (info.verticalSize) {
    case 240:
        if (superVideoCD || !(IsFilmRate(info.frameRate) || RoundToDecimals(info.frameRate, 2) == 29.97))
            return Result::InvalidFileFormat;
        break;
    case 288:
        if (superVideoCD || !(info.frameRate == 25.0 || IsFilmRate(info.frameRate)))
            return Result::InvalidFileFormat;
        break;
    case 480:
    case 576:
        if (!superVideoCD)
            return Result::InvalidFileFormat;
        break;
    default:
        break;
    }
    if (!superVideoCD && info.bitRate >= kLowestRefusedBitRate && info.bitRate <= kHighestRefusedBitRate)
        return Result::InvalidFileFormat;
    if (superVideoCD &&
        ((info.aspectRatio != 2 && info.aspectRatio != 3) || info.vbvBufferSize > kLargestSuperVideoCDBuffer))
        return Result::InvalidFileFormat;
    return 0;
}

VideoScanInfo UnmeasuredScanInfo()
{
    VideoScanInfo record;
    // Clears the padding too, and the fields not set below, formatFlag among them.
    std::memset(&record, 0, sizeof record);
    record.width = -1;
    record.height = -1;
    record.bitRate = -1;
    record.frameRate = -1.0;
    record.aspectCode = -1;
    record.playTime = -1;
    return record;
}

VideoScanInfo MeasuredScanInfo(const MpegStreamInfo& info)
{
    VideoScanInfo record = UnmeasuredScanInfo();
    record.formatFlag = 1;
    record.width = static_cast<std::int32_t>(info.horizontalSize);
    record.height = static_cast<std::int32_t>(info.verticalSize);
    record.bitRate = static_cast<std::int32_t>(info.bitRate);
    record.frameRate = info.frameRate;
    record.aspectCode = info.aspectRatio >= 1 && info.aspectRatio <= 4 ? info.aspectRatio - 1 : 4;
    return record;
}

}  // namespace Projects
