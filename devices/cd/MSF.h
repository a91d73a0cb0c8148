// MSF: a position or length on a CD as minutes, seconds and frames
// (75 frames a second, 60 seconds a minute; ECMA-130).
//
// LBA 0 is absolute time 00:02:00. Minutes 90 to 99 stand for negative times
// (the lead-in): MSFToFrames turns them into the negative LBA directly, while
// a time below minute 90 gives the absolute frame count (LBA + 150).
// None of these operations checks its input: out-of-range fields are carried
// along as bytes.
#pragma once

#include <cstdint>

#include "foundation/KString.h"

constexpr int kFramesPerSecond = 75;
constexpr int kFramesPerMinute = 4500;
constexpr int kMSFOffset = 150;           // frames between absolute time and LBA
constexpr int kNegativeMSFWrap = 450150;  // 100 minutes of frames + 150
// The most sectors a CD's program area can hold: its lead-out starts at
// 89:59:74 at the latest, as minutes 90 and up are the lead-in's times.
constexpr int kLargestCDProgram = 90 * kFramesPerMinute - 1 - kMSFOffset;  // 404,849
// The shortest track (Red Book): four seconds.
constexpr int kShortestTrackFrames = 4 * kFramesPerSecond;

struct MSF {
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t frame = 0;

    MSF() = default;
    MSF(uint8_t m, uint8_t s, uint8_t f) : minute(m), second(s), frame(f) {}

    bool IsZero() const { return minute == 0 && second == 0 && frame == 0; }
    bool IsNonZero() const { return !IsZero(); }

    MSF& operator+=(const MSF& other);  // with carries; minutes do not wrap
    MSF& operator++();                  // 99:59:74 is followed by 00:00:00
    MSF& operator--();                  // 00:00:00 is preceded by 99:59:74

    void ToBCD();  // each byte to packed BCD, in place
    int32_t ToFrames() const;
};
static_assert(sizeof(MSF) == 3, "MSF is stored as three bytes");

// FF:FF:FF, the lead-in start that sessions of a closed disc report.
inline bool IsNoLeadIn(const MSF& time) { return time.minute == 0xFF && time.second == 0xFF && time.frame == 0xFF; }

// Packed BCD of a value 0..99 (tens in the high nibble) and back.
uint8_t ToBCD(uint8_t value);
uint8_t FromBCD(uint8_t bcd);

int32_t MSFToFrames(uint8_t minute, uint8_t second, uint8_t frame);
MSF& MakeMSF(MSF& out, int32_t frames, int32_t offset);
void FramesToMSFParts(int32_t frames, uint8_t& minute, uint8_t& second, uint8_t& frame, int32_t offset);
MSF& MSFAdd(MSF& out, const MSF& a, const MSF& b);
MSF& MSFSubtract(MSF& out, const MSF& a, const MSF& b);
bool MSFLess(const MSF& a, const MSF& b);
bool MSFEqual(const MSF& a, const MSF& b);
bool MSFLessOrEqual(const MSF& a, const MSF& b);

// "MM:SS:FF" of a frame count, without the 150-frame offset.
KString FormatFramesAsMSF(int32_t frames);
