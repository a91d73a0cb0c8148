// Test support: MP3 files in the shapes users' files come in, made from
// tones that ffmpeg encodes (MPEG-1 Layer III, 128 kbit/s, with LAME's Info
// frame), and the PCM their reference decoder makes of them: a file cut at a
// frame boundary (its Info frame counting the frames it had), Info frames
// counting ten times or a tenth of the frames, junk behind the audio (zeros
// or random bytes, as a broken download or copy leaves it), files of other
// rates joined (also changing back, and a stretch of four frames), a file
// tagged twice (a large picture, or a picture whose bytes are MP3 frames), a
// gap of zeros between the tag and the audio, a free-format file (lame
// --freeformat), an APE tag before the audio whose size lies, and an APE
// tag behind it written without its header (its footer alone gives its
// size). The tests that use them require ffmpeg, mpg123 and lame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/support/AudioCorpus.h"
#include "testing/support/AudioFixtures.h"

namespace qlntest {

// Where the PCM of a file joined of several rates is compared with ffmpeg's
// (each stretch converted on its own rate, so the samples are not equal):
// frames from frame at on, at the best shift of at most shift frames, their
// difference at most bound of the signal.
struct StretchWindow {
    std::size_t at = 0;
    long shift = 0;
    double bound = 0;
};

struct Mp3Shape {
    enum class Kind {
        CutAtFrame,
        CountTimesTen,
        CountTenth,
        ZeroTail,
        RandomTail,
        RatesJoined,
        RatesChangeBack,
        FourFramesOfAnotherRate,
        Mpeg2Joined,
        TaggedTwice,
        GapBehindTag,
        TagHoldingFrames,
        FreeFormat,
        ApeSizePastTheEnd,
        ApeSizeIntoTheFrames,
        ApeFooterAlone
    };
    std::string name;
    Kind kind;
    bool claimsOtherLength;  // the Info frame's count is not the frames'
    bool endsEarly;          // junk behind the audio
    // Of a file joined of several rates, compared with ffmpeg's PCM; none:
    // equal to mpg123's.
    std::vector<StretchWindow> windows = {};
    // Of those, the changes of rate: ffmpeg's length is ours within a frame
    // of 1152 samples for each (at a join ffmpeg leaves out the joined
    // file's Info frame, which mpg123 and ours decode as a frame of silence,
    // and trims the encoder's padding before it otherwise than mpg123).
    int rateChanges = 0;

    bool Converted() const { return !windows.empty(); }
    double LengthTolerance() const { return 1152.0 * rateChanges; }
};

inline std::vector<Mp3Shape> Mp3Shapes()
{
    using Kind = Mp3Shape::Kind;
    // 1.5 s at 44100 Hz, then the stretches behind: at another rate (a
    // conversion of its own, ffmpeg's about a frame away), back at 44100 Hz.
    const StretchWindow first{20000, 8, 0.001};
    const StretchWindow converted{100000, 1152, 0.01};
    return {
            {"cut.mp3", Kind::CutAtFrame, true, false},
            {"ten-times.mp3", Kind::CountTimesTen, true, false},
            {"tenth.mp3", Kind::CountTenth, true, false},
            {"zero-tail.mp3", Kind::ZeroTail, false, true},
            {"random-tail.mp3", Kind::RandomTail, false, true},
            {"rates.mp3", Kind::RatesJoined, true, false, {first, converted}, 1},
            {"rates-back.mp3", Kind::RatesChangeBack, true, false, {first, converted, {165000, 1152, 0.001}}, 2},
            {"four-frames-at-48000.mp3", Kind::FourFramesOfAnotherRate, true, false, {first, {90000, 1152, 0.001}}, 2},
            {"22050-then-44100.mp3", Kind::Mpeg2Joined, true, false, {{20000, 1152, 0.01}, {100000, 1152, 0.001}}, 1},
            {"tagged-twice.mp3", Kind::TaggedTwice, false, false},
            {"gap-behind-tag.mp3", Kind::GapBehindTag, false, false},
            {"tag-holding-frames.mp3", Kind::TagHoldingFrames, false, false},
            {"free-format.mp3", Kind::FreeFormat, false, false},
            {"ape-size-past-the-end.mp3", Kind::ApeSizePastTheEnd, false, false},
            {"ape-size-into-the-frames.mp3", Kind::ApeSizeIntoTheFrames, false, false},
            {"ape-footer-alone.mp3", Kind::ApeFooterAlone, false, false},
    };
}

// The bytes of the ID3v2 tag at the start of an MP3 file that ffmpeg wrote.
inline std::size_t Id3v2TagBytes(const std::string& bytes)
{
    return bytes.compare(0, 3, "ID3") != 0 ? 0
                                           : 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 |
                                                   (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
}

// The offsets of the frames of an MP3 file of MPEG-1 Layer III frames of
// set bitrates behind an ID3v2 tag (as ffmpeg writes them); the first is
// the Info frame.
inline std::vector<std::size_t> Mp3FrameOffsets(const std::string& bytes)
{
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    std::size_t at = Id3v2TagBytes(bytes);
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

// An ID3v2.3 tag of one picture frame (APIC) holding picture.
inline std::string PictureTag(const std::string& picture)
{
    const std::string body = std::string("\0image/jpeg\0\3\0", 14) + picture;
    std::string frame = "APIC";
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>(body.size() >> shift);
    frame += std::string(2, '\0') + body;
    std::string tag = std::string("ID3\3\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>(frame.size() >> shift & 0x7F);  // a size of 7-bit bytes
    return tag + frame;
}

// The frames [first, first + count) of an MP3 file that ffmpeg wrote (0 is
// the Info frame), as they lie in it.
inline std::string Mp3Frames(const std::string& bytes, std::size_t first, std::size_t count)
{
    const std::vector<std::size_t> offsets = Mp3FrameOffsets(bytes);
    const std::size_t end = first + count < offsets.size() ? offsets.at(first + count) : bytes.size();
    return bytes.substr(offsets.at(first), end - offsets.at(first));
}

// Writes the shape as folder/shape.name (from tones of 6 s, the joined ones
// of 1.5 s at each rate); its path, or "" after a failure. *reference gets
// its reference PCM: mpg123's of the file, of the audio before a junk tail
// (the junk holds no sound; mpg123 decodes some false frames of random
// bytes), ffmpeg's of the joined rates.
inline std::string MakeMp3Shape(const std::string& folder, const Mp3Shape& shape, std::string* reference)
{
    using Kind = Mp3Shape::Kind;
    const std::string path = folder + "/" + shape.name;
    const auto tone = [&](const ToneSpec& spec) {
        const std::string made = folder + "/" + spec.name;
        const std::string file = std::filesystem::exists(made) ? made : MakeTone(folder, spec);
        return file.empty() ? std::string() : ScratchDir::ReadAll(file);
    };
    if (shape.Converted()) {
        const std::string at44100 = tone({"joined-44100.mp3", "libmp3lame", 44100, 2, 1.5});
        const std::string at48000 = tone({"joined-48000.mp3", "libmp3lame", 48000, 2, 1.5});
        const std::string at22050 = tone({"joined-22050.mp3", "libmp3lame", 22050, 2, 1.5});
        if (at44100.empty() || at48000.empty() || at22050.empty())
            return std::string();
        std::string bytes;
        switch (shape.kind) {
        case Kind::RatesJoined:
            bytes = at44100 + at48000;
            break;
        case Kind::RatesChangeBack:
            bytes = at44100 + at48000 + at44100;
            break;
        case Kind::FourFramesOfAnotherRate:
            bytes = at44100 + Mp3Frames(at48000, 1, 4) + at44100.substr(Mp3FrameOffsets(at44100).at(1));
            break;
        default:
            bytes = at22050 + at44100;
            break;
        }
        WriteFile(path, bytes);
        const ToolRun run = RunTool(
                {"ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
        *reference = run.out;
        return run.out.empty() ? std::string() : path;
    }
    if (shape.kind == Kind::FreeFormat) {
        const ToneSpec spec{"free-format.wav", "pcm_s16le", 44100, 2, 6.0};
        if (MakeTone(folder, spec).empty())
            return std::string();
        const ToolRun run = RunTool({"lame", "--quiet", "--freeformat", "-b", "320", folder + "/" + spec.name, path});
        EXPECT_EQ(0, run.status) << run.err;
        *reference = ReferencePcm(path);
        return reference->empty() ? std::string() : path;
    }
    std::string bytes = tone({"shape-tone.mp3", "libmp3lame", 44100, 2, 6.0});
    if (bytes.empty())
        return std::string();
    std::string audio = bytes;  // what mpg123's PCM is of
    const std::size_t tagEnd = Id3v2TagBytes(bytes);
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
    case Kind::TaggedTwice: {
        // A second tag holding a picture of 600 kB, as files tagged twice
        // carry them.
        std::string picture(600000, '\0');
        std::uint32_t seed = 65;
        for (char& byte : picture) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<char>(seed >> 24);
        }
        audio = bytes = bytes.insert(tagEnd, PictureTag(picture));
        break;
    }
    case Kind::GapBehindTag:
        audio = bytes = bytes.insert(tagEnd, std::string(2048, '\0'));
        break;
    case Kind::ApeSizePastTheEnd:
    case Kind::ApeSizeIntoTheFrames: {
        // An APE tag in front of the frames (in place of the ID3v2 tag)
        // whose header's size lies: past the file's end, or to the middle
        // of the frames. mpg123 searches such a tag for the first frame.
        std::string ape = ApeTag();
        const std::size_t frames = bytes.size() - tagEnd;
        PutLittleEndian(ape, 12, shape.kind == Kind::ApeSizePastTheEnd ? 2 * bytes.size() : frames / 2, 4);
        audio = bytes = ape + bytes.substr(tagEnd);
        break;
    }
    case Kind::ApeFooterAlone:
        bytes += ApeTag(false);
        break;
    case Kind::TagHoldingFrames: {
        // A second tag whose picture is a second of frames of another tone.
        const std::string other = tone({"picture-tone.mp3", "libmp3lame", 44100, 2, 1.0, 880});
        if (other.empty())
            return std::string();
        audio = bytes = bytes.insert(tagEnd, PictureTag(Mp3Frames(other, 1, 38)));
        break;
    }
    default:
        break;
    }
    WriteFile(path, audio);
    *reference = ReferencePcm(path);
    WriteFile(path, bytes);
    return reference->empty() ? std::string() : path;
}

}  // namespace qlntest
