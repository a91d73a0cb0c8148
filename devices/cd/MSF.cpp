/*
 * Arithmetic on CD times held as three bytes: stepping, adding, comparing, and converting to and
 * from frame counts and packed BCD. Times go through ToFrames for subtraction, while addition and
 * comparison work on the fields directly. Nothing marks a time as BCD, so ToBCD has to come after
 * all arithmetic on that value.
 */
#include "devices/cd/MSF.h"

MSF& MSF::operator+=(const MSF& other) { return MSFAdd(*this, *this, other); }

MSF& MSF::operator++()
{
    if (++frame >= kFramesPerSecond) {
        frame = 0;
        if (++second >= 60) {
            second = 0;
            if (++minute >= 100)
                minute = 0;
        }
    }
    return *this;
}

MSF& MSF::operator--()
{
    // The test sees the old value; a zero byte has by then wrapped to 255 and is overwritten at
    // once.
    if (frame-- == 0) {
        frame = kFramesPerSecond - 1;
        if (second-- == 0) {
            second = 59;
            if (minute-- == 0)
                minute = 99;
        }
    }
    return *this;
}

void MSF::ToBCD()
{
    minute = ::ToBCD(minute);
    second = ::ToBCD(second);
    frame = ::ToBCD(frame);
}

int32_t MSF::ToFrames() const { return MSFToFrames(minute, second, frame); }

uint8_t ToBCD(uint8_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

uint8_t FromBCD(uint8_t bcd) { return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }

int32_t MSFToFrames(uint8_t minute, uint8_t second, uint8_t frame)
{
    int32_t n = minute * kFramesPerMinute + second * kFramesPerSecond + frame;
    // 99:59:74 is 449999 frames; less 450150 that gives -151, one sector before LBA -150 at
    // 00:00:00.
    if (minute >= 90)
        n -= kNegativeMSFWrap;
    return n;
}

void FramesToMSFParts(int32_t frames, uint8_t& minute, uint8_t& second, uint8_t& frame, int32_t offset)
{
    // A negative count works when the offset lifts it to zero or more: -151 with 450150 gives
    // 449999, which splits into 99:59:74.
    uint32_t n = static_cast<uint32_t>(frames) + static_cast<uint32_t>(offset);
    minute = static_cast<uint8_t>(n / kFramesPerMinute);
    second = static_cast<uint8_t>((n / kFramesPerSecond) % 60);
    frame = static_cast<uint8_t>(n % kFramesPerSecond);
}

MSF& MakeMSF(MSF& out, int32_t frames, int32_t offset)
{
    FramesToMSFParts(frames, out.minute, out.second, out.frame, offset);
    return out;
}

MSF& MSFAdd(MSF& out, const MSF& a, const MSF& b)
{
    // All three sums are complete before out is written, so out may be a or b, as operator+=
    // needs.
    unsigned frames = a.frame + b.frame;
    unsigned seconds = a.second + b.second + frames / kFramesPerSecond;
    unsigned minutes = a.minute + b.minute + seconds / 60;
    out.frame = static_cast<uint8_t>(frames % kFramesPerSecond);
    out.second = static_cast<uint8_t>(seconds % 60);
    out.minute = static_cast<uint8_t>(minutes);
    return out;
}

MSF& MSFSubtract(MSF& out, const MSF& a, const MSF& b)
{
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a.ToFrames()) - static_cast<uint32_t>(b.ToFrames()));
    return MakeMSF(out, d, 0);
}

bool MSFLess(const MSF& a, const MSF& b)
{
    // Fields are compared, not frame counts, so 99:59:74 sorts after 00:00:00 although ToFrames
    // makes it negative.
    if (a.minute != b.minute)
        return a.minute < b.minute;
    if (a.second != b.second)
        return a.second < b.second;
    return a.frame < b.frame;
}

bool MSFEqual(const MSF& a, const MSF& b) { return a.minute == b.minute && a.second == b.second && a.frame == b.frame; }

bool MSFLessOrEqual(const MSF& a, const MSF& b) { return !MSFLess(b, a); }

KString FormatFramesAsMSF(int32_t frames)
{
    uint8_t m, s, f;
    FramesToMSFParts(frames, m, s, f, 0);
    return KString::FromFormat("%2.2d:%2.2d:%2.2d", m, s, f);
}
