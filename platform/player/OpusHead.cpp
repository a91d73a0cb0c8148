#include "OpusHead.h"

#include <cstring>

namespace QlnPlayer {

namespace {

// "OpusHead", the version, the channel count, the pre-skip, the input rate,
// the output gain and the mapping family: 19 bytes; the stream count, the
// coupled count and the table follow for every family but 0.
constexpr long kFixedBytes = 19;
constexpr int kAmbisonicsWithMatrix = 3;

int LittleEndian16(const unsigned char* p) { return p[0] | p[1] << 8; }

}  // namespace

bool NamesOpus(const unsigned char* packet, long bytes)
{
    return bytes >= 8 && std::memcmp(packet, "OpusHead", 8) == 0;
}

std::optional<OpusHead> ParseOpusHead(const unsigned char* packet, long bytes)
{
    // A version whose major number (the high four bits) is not 0 is one a
    // decoder of this one cannot read.
    if (!NamesOpus(packet, bytes) || bytes < kFixedBytes || (packet[8] & 0xF0) != 0 || packet[9] == 0)
        return std::nullopt;
    OpusHead head;
    head.channels = packet[9];
    head.preSkip = LittleEndian16(packet + 10);
    head.gain = static_cast<std::int16_t>(LittleEndian16(packet + 16));
    head.family = packet[18];
    if (head.family == 0) {
        if (head.channels > 2)
            return std::nullopt;
        head.coupled = head.channels - 1;
        head.mapping[1] = 1;
        return head;
    }
    if (head.family == kAmbisonicsWithMatrix || (head.family == 1 && head.channels > 8) ||
        bytes < kFixedBytes + 2 + head.channels)
        return std::nullopt;
    head.streams = packet[19];
    head.coupled = packet[20];
    const int decoded = head.streams + head.coupled;
    if (head.streams == 0 || head.coupled > head.streams || decoded > 255)
        return std::nullopt;
    for (int i = 0; i < head.channels; ++i) {
        head.mapping[static_cast<std::size_t>(i)] = packet[21 + i];
        if (packet[21 + i] >= decoded && packet[21 + i] != 255)
            return std::nullopt;
    }
    return head;
}

std::string OpusHeadRefusal(const unsigned char* packet, long bytes)
{
    if (bytes >= kFixedBytes && (packet[8] & 0xF0) == 0 && packet[18] == kAmbisonicsWithMatrix)
        return "Ogg Opus of channel mapping family 3 (ambisonics through a demixing matrix), which the player does "
               "not decode";
    if (bytes >= kFixedBytes && (packet[8] & 0xF0) != 0)
        return "Ogg Opus of version " + std::to_string(packet[8] >> 4) + "." + std::to_string(packet[8] & 0x0F) +
               ", which the player does not decode";
    return "Ogg Opus whose identification header is broken";
}

}  // namespace QlnPlayer
