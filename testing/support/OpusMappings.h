// Test support: Ogg Opus files of the channel mapping families libopusfile
// does not open, as ffmpeg writes them, and the PCM ffmpeg decodes of them.
// The tests that use them require ffmpeg and sox.
#pragma once

#include <string>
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
// and a header whose mapping table names a channel no stream decodes.
struct OpusMappingTone {
    std::string name;
    int family = 255;
    int channels = 16;
    enum class Header { AsWritten, Family3, TableBeyondStreams } header = Header::AsWritten;
    // The channels of ffmpeg's decoding played left and right (pan's names).
    std::string left = "c0";
    std::string right = "c1";

    bool Decodes() const { return header == Header::AsWritten; }
};

inline std::vector<OpusMappingTone> OpusMappingTones()
{
    using Header = OpusMappingTone::Header;
    return {
            {"family-255-16.opus", 255, 16},
            {"family-255-4.opus", 255, 4},
            {"family-2-4.opus", 2, 4, Header::AsWritten, "c0", "c0"},  // the omnidirectional W, on both
            {"family-2-9.opus", 2, 9, Header::AsWritten, "c0", "c0"},
            {"family-3.opus", 2, 4, Header::Family3},
            {"table-beyond-streams.opus", 2, 4, Header::TableBeyondStreams},
    };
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
    if (tone.header != OpusMappingTone::Header::AsWritten) {
        // The first page holds OpusHead alone: its 27-byte header, one
        // lacing value, then the packet (the family at 18, the stream count
        // at 19, the table from 21).
        std::string bytes = ReadFileInto<std::string>(path);
        const auto [at, size] = OggPages(bytes).at(0);
        const std::size_t head = at + 28;
        if (tone.header == OpusMappingTone::Header::Family3)
            bytes[head + 18] = 3;
        else
            bytes[head + 21] = static_cast<char>(bytes[head + 19] + 5);
        RechecksumOggPage(bytes, at, size);
        WriteFile(path, bytes);
    }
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
