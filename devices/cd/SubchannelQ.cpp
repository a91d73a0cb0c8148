/*
 * Moves the 96 Q bits between 12 packed bytes and bit 6 of the raw sub-channel bytes.
 */
#include "devices/cd/SubchannelQ.h"

void WriteQBits(uint8_t* sub, const uint8_t* q, uint8_t keepMask)
{
    for (int i = 0; i < kSubchannelBytes; ++i) {
        // Bit i = 10 is bit 5 of q[1].
        const bool bit = (q[i / 8] >> (7 - i % 8)) & 1;
        sub[i] = static_cast<uint8_t>((sub[i] & keepMask) | (bit ? 0x40 : 0x00));
    }
}

void ReadQBits(const uint8_t* sub, uint8_t* q)
{
    for (int i = 0; i < kQFrameBytes; ++i)
        q[i] = 0;
    for (int i = 0; i < kSubchannelBytes; ++i) {
        if (sub[i] & 0x40)
            q[i / 8] = static_cast<uint8_t>(q[i / 8] | (0x80 >> (i % 8)));
    }
}
