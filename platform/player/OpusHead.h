// OpusHead: the identification header of an Ogg Opus stream (RFC 7845 5.1;
// channel mapping families 2 and 3, RFC 8486), read as libopus's
// multistream decoder takes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace QlnPlayer {

// Every Opus stream decodes at 48 kHz; a packet lasts 120 ms at most.
constexpr std::uint32_t kOpusRate = 48000;
constexpr std::size_t kLongestOpusPacketFrames = 120 * 48;

struct OpusHead {
    int channels = 0;
    int preSkip = 0;  // samples at 48 kHz decoded and left out at the stream's start
    int gain = 0;     // the output gain, in 1/256 dB
    int family = 0;   // the channel mapping family
    int streams = 1;
    int coupled = 0;
    std::array<unsigned char, 255> mapping{};  // a decoded channel for each output channel (255: silence)
};

// Whether the packet begins with "OpusHead": the first packet of an Opus
// stream, whatever else it holds.
bool NamesOpus(const unsigned char* packet, long bytes);

// The header whose channel mapping table libopus's multistream decoder
// takes (RFC 7845 5.1.1): of mapping family 0 one or two channels in one
// stream; of any other family but 3 the stream and coupled counts and a
// table whose entries name a decoded channel or 255. Null where the packet
// is no such header: none at all, a version of another major number, a
// count or table that does not add up, family 1 of more than 8 channels,
// or family 3, whose table is a demixing matrix (RFC 8486 3.2).
std::optional<OpusHead> ParseOpusHead(const unsigned char* packet, long bytes);

// Why a packet that names Opus is no header ParseOpusHead takes, in words
// for the log: "Ogg Opus of channel mapping family 3 (ambisonics through a
// demixing matrix), which the player does not decode", or "Ogg Opus whose
// identification header is broken".
std::string OpusHeadRefusal(const unsigned char* packet, long bytes);

}  // namespace QlnPlayer
