// Feeds drive-supplied CD-Text bytes (READ TOC format 5 packs) to the decoder,
// in two calls split where the input says, and reads back what it decoded.
// Seed: testdata/fuzz/fuzz_cdtext_decoder/two_elements.bin, a split byte and
// the five packs of a disc with one track and default titles.
#include <cstddef>
#include <cstdint>

#include "devices/cd/CDTextDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t split = size > 1 ? data[0] % size : 0;
    CDTextDecoder decoder;
    decoder.AddPacks(data + 1, split > 0 ? split - 1 : 0);
    decoder.AddPacks(data + split, size - split);
    size_t total = 0;
    for (const CDTextTrackInfo& info : decoder.GetTrackInfos())
        for (uint8_t type = 0x80; type <= 0x85; ++type)
            total += static_cast<size_t>(info.FieldOf(type).GetLength());
    // Every decoded character comes from at least one byte of a pack.
    if (total > size)
        __builtin_trap();
    return 0;
}
