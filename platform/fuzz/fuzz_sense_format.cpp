// Feeds sense data as a drive or host adapter returns it to the conversion
// into fixed format: it must never write past its buffer, and the fixed form
// it produces must say what the input said: key, ASC and ASCQ, and the
// progress of a progress indication descriptor of the reply's own sense that
// no sense-key specific descriptor comes before (SPC-4 4.5.2.7).
// Seeds (testdata/fuzz/fuzz_sense_format/): the emulated recorder's sense in
// both formats (record_drive_replies) and descriptor sense with every kind of
// descriptor (testdata/fuzz/make_seeds.sh).
#include "platform/SenseFormat.h"

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The progress the fixed form must carry: that of the last progress
// indication of the reply's own sense among the whole descriptors, unless a
// sense-key specific descriptor fills those bytes; null for none.
const uint8_t* ExpectedProgress(const uint8_t* data, size_t size)
{
    const uint8_t* progress = nullptr;
    const size_t end = size < size_t{8} + data[7] ? size : size_t{8} + data[7];
    for (size_t at = 8; at + 2 <= end;) {
        const size_t length = size_t{2} + data[at + 1];
        if (at + length > end)
            break;
        const uint8_t* d = data + at;
        if (d[0] == 0x02 && length >= 7)
            return nullptr;
        if (d[0] == 0x0A && length >= 8 && (d[2] & 0x0F) == (data[1] & 0x0F) && d[3] == data[2] && d[4] == data[3])
            progress = d + 6;
        at += length;
    }
    return progress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t fixed[32];
    const size_t n = Platform::ToFixedSense(data, size, fixed, sizeof(fixed));
    Check(n <= sizeof(fixed));
    if (n != 0 && size > 3 && (data[0] & 0x7F) >= 0x72) {
        // Key, ASC and ASCQ of descriptor-format sense keep their values.
        Check((fixed[2] & 0x0F) == (data[1] & 0x0F) && fixed[12] == data[2] && fixed[13] == data[3]);
        const uint8_t* progress = size > 8 ? ExpectedProgress(data, size) : nullptr;
        if (progress != nullptr)
            Check(fixed[15] == 0x80 && fixed[16] == progress[0] && fixed[17] == progress[1]);
    }
    // A buffer too short for the fixed form gets no descriptor-format sense
    // and nothing past its end.
    uint8_t small[Platform::kFixedSenseLength] = {};
    small[sizeof(small) - 1] = 0xA5;
    const size_t m = Platform::ToFixedSense(data, size, small, sizeof(small) - 1);
    Check(m < sizeof(small) && small[sizeof(small) - 1] == 0xA5);
    return 0;
}
