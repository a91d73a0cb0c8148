// Test support: MP3 files in the shapes users' files come in, made from
// tones that ffmpeg encodes (MPEG-1 Layer III, 128 kbit/s, with LAME's Info
// frame), and the PCM their reference decoder makes of them: a file cut at a
// frame boundary (its Info frame counting the frames it had), Info frames
// counting ten times or a tenth of the frames, junk behind the audio (zeros
// or random bytes, as a broken download or copy leaves it), and two files of
// other rates joined. The tests that use them require ffmpeg and mpg123.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/support/AudioFixtures.h"

namespace qlntest {

struct Mp3Shape {
    enum class Kind { CutAtFrame, CountTimesTen, CountTenth, ZeroTail, RandomTail, RatesJoined };
    std::string name;
    Kind kind;
    bool claimsOtherLength;  // the Info frame's count is not the frames'
    bool endsEarly;          // junk behind the audio
};

inline std::vector<Mp3Shape> Mp3Shapes()
{
    using Kind = Mp3Shape::Kind;
    return {
            {"cut.mp3", Kind::CutAtFrame, true, false},         {"ten-times.mp3", Kind::CountTimesTen, true, false},
            {"tenth.mp3", Kind::CountTenth, true, false},       {"zero-tail.mp3", Kind::ZeroTail, false, true},
            {"random-tail.mp3", Kind::RandomTail, false, true}, {"rates.mp3", Kind::RatesJoined, true, false},
    };
}

// The offsets of the frames of an MP3 file of MPEG-1 Layer III frames of
// set bitrates behind an ID3v2 tag (as ffmpeg writes them); the first is
// the Info frame.
inline std::vector<std::size_t> Mp3FrameOffsets(const std::string& bytes)
{
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    std::size_t at = 0;
    if (bytes.compare(0, 3, "ID3") == 0)
        at = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
    std::vector<std::size_t> offsets;
    while (at + 4 <= bytes.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA || (h[2] >> 4) == 0 || (h[2] >> 4) == 15 || ((h[2] >> 2) & 3) == 3)
            break;
        offsets.push_back(at);
        at += 144000 * kKbps[h[2] >> 4] / kRates[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1);
    }
    return offsets;
}

// The bytes of the file with its Info frame's frame count times factor
// (divided by it for a negative factor).
inline std::string WithInfoCount(std::string bytes, int factor)
{
    const std::size_t info = bytes.find("Info", Mp3FrameOffsets(bytes).at(0));
    EXPECT_NE(std::string::npos, info);
    auto* count = reinterpret_cast<unsigned char*>(&bytes[info + 8]);
    std::uint32_t frames = std::uint32_t{count[0]} << 24 | count[1] << 16 | count[2] << 8 | count[3];
    frames = factor > 0 ? frames * static_cast<std::uint32_t>(factor) : frames / static_cast<std::uint32_t>(-factor);
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<unsigned char>(frames >> (24 - 8 * i));
    return bytes;
}

// Writes the shape as folder/shape.name (from tones of 6 s, the joined one
// of 1.5 s at 44100 Hz and 1.5 s at 48000 Hz); its path, or "" after a
// failure. *reference gets its reference PCM: mpg123's of the file, of the
// audio before a junk tail (the junk holds no sound; mpg123 decodes some
// false frames of random bytes), ffmpeg's of the joined rates.
inline std::string MakeMp3Shape(const std::string& folder, const Mp3Shape& shape, std::string* reference)
{
    using Kind = Mp3Shape::Kind;
    const std::string path = folder + "/" + shape.name;
    if (shape.kind == Kind::RatesJoined) {
        const std::string first = MakeTone(folder, {"joined-44100.mp3", "libmp3lame", 44100, 2, 1.5});
        const std::string second = MakeTone(folder, {"joined-48000.mp3", "libmp3lame", 48000, 2, 1.5});
        if (first.empty() || second.empty())
            return std::string();
        WriteFile(path, ScratchDir::ReadAll(first) + ScratchDir::ReadAll(second));
        const ToolRun run = RunTool(
                {"ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
        *reference = run.out;
        return run.out.empty() ? std::string() : path;
    }
    const ToneSpec spec{"shape-tone.mp3", "libmp3lame", 44100, 2, 6.0};
    const std::string made = folder + "/" + spec.name;
    const std::string tone = std::filesystem::exists(made) ? made : MakeTone(folder, spec);
    if (tone.empty())
        return std::string();
    std::string bytes = ScratchDir::ReadAll(tone);
    std::string audio = bytes;  // what mpg123's PCM is of
    switch (shape.kind) {
    case Kind::CutAtFrame:
        bytes.resize(Mp3FrameOffsets(bytes).at(140));  // 140 of its 232 frames
        audio = bytes;
        break;
    case Kind::CountTimesTen:
        audio = bytes = WithInfoCount(bytes, 10);
        break;
    case Kind::CountTenth:
        audio = bytes = WithInfoCount(bytes, -10);
        break;
    case Kind::ZeroTail:
        bytes += std::string(900000, '\0');
        break;
    case Kind::RandomTail: {
        std::uint32_t seed = 59;
        for (int i = 0; i < 900000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bytes += static_cast<char>(seed >> 24);
        }
        break;
    }
    case Kind::RatesJoined:
        break;
    }
    WriteFile(path, audio);
    *reference = ReferencePcm(path);
    WriteFile(path, bytes);
    return reference->empty() ? std::string() : path;
}

}  // namespace qlntest
