// The rules an analysed MPEG stream must meet to become a Video CD or Super
// Video CD play item, and the scan record the host receives about it.
#pragma once

#include "projects/vcd/CMPEG2Analyzer.h"
#include "records/EventCallbacks.h"

namespace Projects {

// 0 when the stream fits the disc kind, else Result::InvalidFileFormat (15)
// ("The file has an invalid format."):
//  - a frame rate must be given (a forbidden or reserved frame-rate code has
//    none and leaves no play time);
//  - picture width 352 (Video CD) or 480 (Super Video CD);
//  - height 240: Video CD only, at 23.976 or 29.97 frames a second;
//    height 288: Video CD only, at 25 or 23.976; heights 480 and 576: Super
//    Video CD only; other heights pass;
//  - Video CD: a bit rate from 2151930 to 104800000 bits a second is refused
//    (so at most 2151929, or the variable-rate code 3FFFFh x 400);
//  - Super Video CD: aspect ratio information 2 (4:3) or 3 (16:9) and a VBV
//    buffer size value of at most 112.
int CheckVideoCDFormat(const MpegStreamInfo& info, bool superVideoCD);

// A record with nothing measured (-1 everywhere, flag 0).
VideoScanInfo UnmeasuredScanInfo();
// The record of a measured stream: flag 1, sizes, bit rate, frame rate and
// aspect code (aspect ratio information - 1 for 1..4, else 4); play time
// not known (-1).
VideoScanInfo MeasuredScanInfo(const MpegStreamInfo& info);

// value rounded to decimals places, halves away from zero.
double RoundToDecimals(double value, int decimals);

}  // namespace Projects
