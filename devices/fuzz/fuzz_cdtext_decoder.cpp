// Feeds drive-supplied CD-Text bytes (READ TOC format 5 packs) to the decoder,
// in two calls split where the input says, then, after a reset, in one call,
// and reads back what it decoded each time. The first byte picks the split:
// after that many packs of the rest (modulo their count plus one), so a zero
// split byte gives every pack to the second call and a split never cuts a
// pack.
// Seeds (testdata/fuzz/fuzz_cdtext_decoder/): a split byte and the packs of a
// disc with one track and default titles (two_elements.bin), the packs the
// emulated recorder returns for a CD with CD-Text (record_drive_replies), and
// those packs repeated after copies with broken CRCs, in reverse order and in
// block 1 (testdata/fuzz/make_seeds.sh).
#include <cstddef>
#include <cstdint>

#include "devices/cd/CDTextDecoder.h"

namespace {

// Every decoded character comes from at least one byte of a pack.
void CheckDecoded(const CDTextDecoder& decoder, size_t size)
{
    size_t total = 0;
    for (const CDTextTrackInfo& info : decoder.GetTrackInfos())
        for (uint8_t type = 0x80; type <= 0x85; ++type)
            total += static_cast<size_t>(info.FieldOf(type).GetLength());
    if (total > size || decoder.GetTrackInfos().empty() == decoder.IsComplete())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* packs = data + 1;
    const size_t length = size - 1;
    constexpr size_t kPack = kCDTextPackSize;
    const size_t split = data[0] % (length / kPack + 1) * kPack;
    CDTextDecoder decoder;
    decoder.AddPacks(packs, split);
    decoder.AddPacks(packs + split, length - split);
    CheckDecoded(decoder, size);
    // The same packs in one call after a reset.
    decoder.Reset();
    decoder.AddPacks(packs, length);
    CheckDecoded(decoder, size);
    return 0;
}
