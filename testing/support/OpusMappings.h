// Test support: Ogg Opus files of the channel mapping families libopusfile
// does not open, as ffmpeg writes them, and the PCM ffmpeg decodes of them.
// The tests that use them require ffmpeg and sox.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/AudioCorpus.h"
#include "testing/support/AudioFixtures.h"

namespace qlntest {

// Ogg Opus as ffmpeg writes it of each channel mapping family libopus's
// encoder offers beyond libopusfile's (ffmpeg -mapping_family): 255, the
// family of no defined order (ffmpeg's of more than 8 channels), and 2,
// ambisonics (4 channels: first order; 9: second order), each channel a
// tone of its own, 3 s at 48 kHz; also, crafted from the 4 ambisonic
// channels, the families the player refuses: 3 (its header's byte 18),
// and a header whose mapping table names a channel no stream decodes; and,
// of the 4 channels of family 255 (4 streams of one channel, each packet
// of 20 ms), a header that names 255 streams, which no packet holds, and
// one packet whose framing lies (RFC 6716 Appendix B: the first packet
// that begins a page, from the middle page on): its first stream's
// self-delimited length longer or shorter than the stream's packet, or its
// second stream's TOC byte saying 10 ms.
struct OpusMappingTone {
    std::string name;
    int family = 255;
    int channels = 16;
    enum class Header { AsWritten, Family3, TableBeyondStreams, StreamsBeyondPackets } header = Header::AsWritten;
    // The channels of ffmpeg's decoding played left and right (pan's names).
    std::string left = "c0";
    std::string right = "c1";
    enum class Packet { AsWritten, LengthTooLong, LengthTooShort, OtherToc } packet = Packet::AsWritten;

    bool Decodes() const { return header == Header::AsWritten; }
    // One packet does not decode: decoders leave it out (20 ms), and the
    // file is damaged there.
    bool Damaged() const { return packet != Packet::AsWritten; }
};

inline std::vector<OpusMappingTone> OpusMappingTones()
{
    using Header = OpusMappingTone::Header;
    using Packet = OpusMappingTone::Packet;
    return {
            {"family-255-16.opus", 255, 16},
            {"family-255-4.opus", 255, 4},
            {"family-2-4.opus", 2, 4, Header::AsWritten, "c0", "c0"},  // the omnidirectional W, on both
            {"family-2-9.opus", 2, 9, Header::AsWritten, "c0", "c0"},
            {"family-3.opus", 2, 4, Header::Family3},
            {"table-beyond-streams.opus", 2, 4, Header::TableBeyondStreams},
            {"streams-beyond-packets.opus", 255, 4, Header::StreamsBeyondPackets},
            {"length-too-long.opus", 255, 4, Header::AsWritten, "c0", "c1", Packet::LengthTooLong},
            {"length-too-short.opus", 255, 4, Header::AsWritten, "c0", "c1", Packet::LengthTooShort},
            {"other-toc.opus", 255, 4, Header::AsWritten, "c0", "c1", Packet::OtherToc},
    };
}

// The page whose first packet begins on it (its header's flag 1 clear,
// RFC 3533 6), from the middle page of the file on: its index in pages.
inline std::size_t MiddlePageBeginningAPacket(const std::string& bytes,
                                              const std::vector<std::pair<std::size_t, std::size_t>>& pages)
{
    std::size_t page = pages.size() / 2;
    while (page + 1 < pages.size() && (bytes[pages[page].first + 5] & 1) != 0)
        ++page;
    return page;
}

// The input of ffmpeg's lavfi that makes seconds of channels channels at
// 48 kHz, each a tone of its own.
inline std::string ChannelTones(int channels, int seconds)
{
    std::string tones;
    for (int i = 0; i < channels; ++i)
        tones += (i == 0 ? "" : "|") + std::string("0.3*sin(") + std::to_string(300 + 55 * i) + "*2*PI*t)";
    return "aevalsrc=" + tones + ":s=48000:d=" + std::to_string(seconds);
}

// Writes the tone as folder/tone.name; its path, or "" after a failure.
inline std::string MakeOpusMappingTone(const std::string& folder, const OpusMappingTone& tone)
{
    const std::string path = folder + "/" + tone.name;
    const ToolRun run = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 ChannelTones(tone.channels, 3), "-c:a", "libopus", "-mapping_family",
                                 std::to_string(tone.family), "-b:a", std::to_string(24 * tone.channels) + "k", path});
    EXPECT_EQ(0, run.status) << "ffmpeg could not write " << path << "\n" << run.err;
    if (!run.Ok())
        return std::string();
    std::string bytes = ReadFileInto<std::string>(path);
    const auto pages = OggPages(bytes);
    if (tone.header != OpusMappingTone::Header::AsWritten) {
        // The first page holds OpusHead alone: its 27-byte header, one
        // lacing value, then the packet (the family at 18, the stream count
        // at 19, the table from 21).
        const auto [at, size] = pages.at(0);
        const std::size_t head = at + 28;
        if (tone.header == OpusMappingTone::Header::Family3)
            bytes[head + 18] = 3;
        else if (tone.header == OpusMappingTone::Header::StreamsBeyondPackets)
            bytes[head + 19] = static_cast<char>(255);
        else
            bytes[head + 21] = static_cast<char>(bytes[head + 19] + 5);
        RechecksumOggPage(bytes, at, size);
    }
    if (tone.Damaged()) {
        // The packet: its first stream's TOC byte (one frame: code 0), its
        // length in one byte, its frame; then the second stream's TOC byte.
        const auto [at, size] = pages.at(MiddlePageBeginningAPacket(bytes, pages));
        const std::size_t packet = at + 27 + static_cast<unsigned char>(bytes[at + 26]);
        const auto length = static_cast<unsigned char>(bytes[packet + 1]);
        EXPECT_EQ(0, bytes[packet] & 3);
        EXPECT_TRUE(length >= 40 && length < 252) << "a length of " << int{length};
        if (tone.packet == OpusMappingTone::Packet::LengthTooLong)
            bytes[packet + 1] = static_cast<char>(std::min(length + 150, 251));
        else if (tone.packet == OpusMappingTone::Packet::LengthTooShort)
            bytes[packet + 1] = static_cast<char>(length - 40);
        else
            bytes[packet + 2 + length] =
                    static_cast<char>((bytes[packet + 2 + length] & 7) | 14 << 3);  // Hybrid, 10 ms
        RechecksumOggPage(bytes, at, size);
    }
    WriteFile(path, bytes);
    return path;
}

// The PCM the player plays of the tone, as ffmpeg decodes it through
// libopus's multistream decoder (its own Opus decoder is another), its two channels at 48 kHz converted to 44100 Hz by
// sox: near the player's, not equal.
inline std::string OpusMappingReferencePcm(const std::string& path, const OpusMappingTone& tone)
{
    const ToolRun run =
            RunTool({"ffmpeg", "-nostdin", "-v", "error", "-c:a", "libopus", "-i", path, "-af",
                     "pan=stereo|c0=" + tone.left + "|c1=" + tone.right, "-f", "s16le", "-ar", "48000", "-"});
    EXPECT_EQ(0, run.status) << "no reference decoding of " << path << "\n" << run.err;
    return ReferenceAt44100({run.out, 48000, {}});
}

}  // namespace qlntest
