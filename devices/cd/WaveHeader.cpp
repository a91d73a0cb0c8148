/*
 * Fills in the fixed fields and keeps both sizes in step.
 */
#include "devices/cd/WaveHeader.h"

#include <cstring>

WaveHeader::WaveHeader()
    : riffSize(0), fmtSize(16), formatTag(1), channels(2), samplesPerSecond(44100), bytesPerSecond(176400),
      blockAlign(4), bitsPerSample(16), dataSize(0)
{
    std::memcpy(riff, "RIFF", 4);
    std::memcpy(wave, "WAVE", 4);
    std::memcpy(fmt, "fmt ", 4);
    std::memcpy(data, "data", 4);
}

void WaveHeader::SetDataSize(uint32_t n)
{
    dataSize = n;
    // 36 is the 44-byte header less riff and riffSize.
    riffSize = n + 36;
}
