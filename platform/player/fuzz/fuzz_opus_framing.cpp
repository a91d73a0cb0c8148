// The framing check of Opus packets (OpusFraming.h), which the timing of an
// Ogg Opus file takes for what the decoding will do: every input is a
// packet of 1 to kMostStreams streams (its first byte says how many, the
// rest is the packet), checked and then decoded by libopus's multistream
// decoder of that many streams. The two must agree: the check gives the
// samples the decoder delivers, or refuses where the decoder refuses.
//
// Seeds (testdata/fuzz/fuzz_opus_framing/, written by
// testdata/fuzz/make_seeds.sh): packets of ffmpeg's family 255 files of 1
// to 4 streams, and of opusenc's stereo file, as they are and with a
// sub-packet length or TOC byte that lies.
#include <opus/opus_multistream.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/player/OpusFraming.h"

namespace {

constexpr int kMostStreams = 16;
constexpr int kMostSamples = 120 * 48;

// A decoder of streams uncoupled streams, one channel each, kept for the
// run (nothing of a packet's decoding but its verdict is looked at).
OpusMSDecoder* DecoderOf(int streams)
{
    static std::array<OpusMSDecoder*, kMostStreams + 1> decoders{};
    if (decoders[static_cast<std::size_t>(streams)] == nullptr) {
        std::array<unsigned char, kMostStreams> mapping{};
        for (int i = 0; i < streams; ++i)
            mapping[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
        int error = OPUS_OK;
        decoders[static_cast<std::size_t>(streams)] =
                opus_multistream_decoder_create(48000, streams, streams, 0, mapping.data(), &error);
        if (error != OPUS_OK)
            std::abort();
    }
    return decoders[static_cast<std::size_t>(streams)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty packet is a loss the decoder conceals, never given to it.
    if (size < 2)
        return 0;
    const int streams = 1 + data[0] % kMostStreams;
    const unsigned char* packet = data + 1;
    const auto bytes = static_cast<long>(size - 1);
    const int checked = QlnPlayer::OpusPacketSamples(packet, bytes, streams);
    static std::vector<float> pcm(static_cast<std::size_t>(kMostStreams) * kMostSamples);
    const int decoded = opus_multistream_decode_float(DecoderOf(streams), packet, static_cast<opus_int32>(bytes),
                                                      pcm.data(), kMostSamples, 0);
    if ((checked < 0) != (decoded < 0) || (checked >= 0 && checked != decoded)) {
        std::fprintf(stderr, "the framing check of a packet of %d streams says %d, the decoder %d\n", streams, checked,
                     decoded);
        std::abort();
    }
    return 0;
}
