// WaveHeader: the 44-byte RIFF/WAVE header of CD audio (PCM, 2 channels,
// 44100 samples a second, 16 bits a sample), little-endian.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct WaveHeader {
    char riff[4];
    uint32_t riffSize;  // data size + 36
    char wave[4];
    char fmt[4];
    uint32_t fmtSize;           // 16
    uint16_t formatTag;         // 1: PCM
    uint16_t channels;          // 2
    uint32_t samplesPerSecond;  // 44100
    uint32_t bytesPerSecond;    // 176400
    uint16_t blockAlign;        // 4
    uint16_t bitsPerSample;     // 16
    char data[4];
    uint32_t dataSize;

    WaveHeader();  // both sizes 0
    void SetDataSize(uint32_t n);
};
#pragma pack(pop)
static_assert(sizeof(WaveHeader) == 44, "the WAVE header is 44 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WaveHeader is stored in host order");
