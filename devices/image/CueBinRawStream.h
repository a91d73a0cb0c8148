// Raw writing into a BIN/CUE image (2448-byte sectors: 2352 bytes of main
// channel and 96 of raw P-W sub-channel): the Q sub-channel of the sectors
// gives tracks, indexes, ISRCs and catalogue number; the lead-in and the
// lead-out are not stored; data sectors are stored descrambled. A disc of
// several sessions is refused with 30h/05h (cannot write medium,
// incompatible format) when its first lead-in points to a next session or
// a lead-in follows stored sectors: one BIN with its cue sheet holds one
// session. The stream opens with its first sectors and ends with the flush
// once the lead-out has begun right behind the last sector stored.
#pragma once

#include <climits>

#include "devices/image/CueBinStream.h"

namespace DrvLib {

class CueBinRawStream : public CueBinStream {
public:
    using CueBinStream::CueBinStream;

    // Only whole 2448-byte sectors (24h/00h otherwise), stored in address
    // order (21h/02h otherwise).
    bool WriteSectors(int32_t lba, uint16_t count, CommandBuffer& data) override;
    bool IsOpen() const override { return open_; }

protected:
    // 2Ch/00h unless the lead-out came right behind the last sector stored.
    bool Finish() override;

private:
    static constexpr uint8_t kAdrMode5 = 5;             // the lead-in's session pointers
    static constexpr uint8_t kPointNextSession = 0xB0;  // where the next program area begins
    static constexpr uint8_t kAscCannotWriteMedium = 0x30;
    static constexpr uint8_t kAscqIncompatibleFormat = 0x05;

    void TakeQ(int32_t lba, const uint8_t* q, const uint8_t* sector);

    bool open_ = false;
    bool leadOut_ = false;
    int32_t leadOutStart_ = INT32_MAX;  // from the lead-in's A2 point
    int32_t lastPosition_ = INT32_MIN;
    uint8_t track_ = 0;
    uint8_t index_ = 0xFF;
};

}  // namespace DrvLib
