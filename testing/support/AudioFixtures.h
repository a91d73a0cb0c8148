// Test support for audio: short test files made with ffmpeg at test time, and
// the PCM the outside decoders make of them (mpg123 for MPEG audio, sox for
// the rest, the flac program for damaged FLAC), as CD-DA: 44100 Hz, two
// channels, signed 16-bit little-endian. The tests that use them require
// ffmpeg, mpg123, sox, flac (and ffprobe) with QLN_REQUIRE_TOOLS.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace qlntest {

struct ToneSpec {
    std::string name;   // file name, its extension chooses the container
    std::string codec;  // ffmpeg audio codec: libmp3lame, pcm_s16le, flac, libvorbis
    int rate = 44100;
    int channels = 2;
    double seconds = 1.0;
    int frequency = 440;
};

// Writes a sine tone (a second tone on the right channel so that the
// channels differ) as folder/spec.name; its path, or "" after a failure.
inline std::string MakeTone(const std::string& folder, const ToneSpec& spec)
{
    const std::string path = folder + "/" + spec.name;
    auto sine = [&](int frequency) {
        return "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(spec.rate) +
               ":duration=" + std::to_string(spec.seconds);
    };
    std::vector<std::string> argv{"ffmpeg",
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  sine(spec.frequency),
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  sine(spec.frequency * 3 / 2)};
    if (spec.channels == 1)
        argv.insert(argv.end(), {"-map", "0:a", "-ac", "1"});
    else
        argv.insert(argv.end(), {"-filter_complex", "amerge=inputs=2", "-ac", "2"});
    argv.insert(argv.end(), {"-c:a", spec.codec, path});
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(0, run.status) << "ffmpeg could not write " << path << "\n" << run.err;
    return run.Ok() ? path : std::string();
}

// A tone of each format whole and cut to its first half, as a copy or a
// download broken off leaves it. Of the 3-second Ogg Vorbis tone's first half
// only the headers and part of the first audio page are left: nothing of it
// decodes; of the 10-second one's, four pages.
struct CutTone {
    ToneSpec spec;
    bool cut = false;
    bool decodes = true;
};

inline std::vector<CutTone> CutTones()
{
    return {
            {{"whole.ogg", "libvorbis", 44100, 2, 3.0}, false, true},
            {{"half.ogg", "libvorbis", 44100, 2, 3.0}, true, false},
            {{"half-of-10s.ogg", "libvorbis", 44100, 2, 10.0}, true, true},
            {{"whole.mp3", "libmp3lame", 44100, 2, 3.0}, false, true},
            {{"half.mp3", "libmp3lame", 44100, 2, 3.0}, true, true},
            {{"whole.flac", "flac", 44100, 2, 3.0}, false, true},
            {{"half.flac", "flac", 44100, 2, 3.0}, true, true},
            {{"whole.wav", "pcm_s16le", 44100, 2, 3.0}, false, true},
            {{"half.wav", "pcm_s16le", 44100, 2, 3.0}, true, true},
    };
}

// Writes the tone as folder/spec.name, cut to its first half when asked; its
// path, or "" after a failure.
inline std::string MakeCutTone(const std::string& folder, const CutTone& tone)
{
    const std::string path = MakeTone(folder, tone.spec);
    if (!path.empty() && tone.cut)
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    return path;
}

// A tone of each format with a stretch in its middle damaged, as a bad
// sector or a broken transfer leaves it: zeroed, or overwritten with noise.
struct DamagedTone {
    ToneSpec spec;
    std::size_t bytes = 0;  // damaged, from the middle of the file
    bool noise = false;     // random bytes, else zeros
};

inline std::vector<DamagedTone> DamagedTones()
{
    return {
            {{"zeros.mp3", "libmp3lame", 44100, 2, 20.0}, 4096, false},
            {{"noise.mp3", "libmp3lame", 44100, 2, 20.0}, 1000, true},
            {{"zeros.flac", "flac", 44100, 2, 10.0}, 30000, false},
            {{"zeros.ogg", "libvorbis", 44100, 2, 10.0}, 4000, false},
    };
}

// Writes the tone as folder/spec.name, damaged; its path, or "" after a
// failure.
inline std::string MakeDamagedTone(const std::string& folder, const DamagedTone& tone)
{
    const std::string path = MakeTone(folder, tone.spec);
    if (path.empty())
        return path;
    std::string bytes = ScratchDir::ReadAll(path);
    std::uint32_t seed = 54;
    for (std::size_t i = 0; i < tone.bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[bytes.size() / 2 + i] = tone.noise ? static_cast<char>(seed >> 24) : '\0';
    }
    WriteFile(path, bytes);
    return path;
}

// The CD-DA PCM that mpg123 (for .mp3, resynchronising past junk of any
// length) or sox (else) decodes the file to.
inline std::string ReferencePcm(const std::string& path)
{
    const bool mpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
    const ToolRun run =
            mpeg ? RunTool({"mpg123", "-q", "--resync-limit", "-1", "-s", "--stereo", "-r", "44100", "-e", "s16", path})
                 : RunTool({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "2", "-r", "44100",
                            "-L", "-"});
    EXPECT_EQ(0, run.status) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

// The PCM of a damaged file by the format's reference decoder: for FLAC
// the flac program decoding through errors (of a file of 44100 Hz, two
// channels and 16 bits, whose raw samples are CD-DA), else ReferencePcm.
inline std::string DamagedReferencePcm(const std::string& path)
{
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".flac") != 0)
        return ReferencePcm(path);
    const ToolRun run =
            RunTool({"flac", "-d", "-F", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path});
    EXPECT_FALSE(run.out.empty()) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
}

// The reference PCM of a damaged file as the player library may decode it:
// where the reference holds silence for frames it lost (the flac program
// loses a whole frame behind damage at times), ours may hold that frame.
// The reference with ours' frames taken wherever it is silent.
inline std::string WithFramesRecovered(const std::string& reference, const std::string& ours)
{
    std::string merged = reference;
    for (std::size_t at = 0; at + 4 <= merged.size() && at + 4 <= ours.size(); at += 4) {
        if (merged.compare(at, 4, std::string(4, '\0')) == 0)
            merged.replace(at, 4, ours, at, 4);
    }
    return merged;
}

// The bytes by which the player library's PCM of path, bytes long, runs
// ahead of the outside decoder's (ReferencePcm): none, but for an MP3 file
// cut short the encoder's delay, less than two MPEG frames (libmpg123 trims
// it only from a file as long as its LAME tag says; mpg123 always). The
// test fails when they differ otherwise.
inline std::size_t LeadOverReference(const std::string& path, std::size_t bytes, const std::string& reference)
{
    const bool mpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
    EXPECT_GE(bytes, reference.size()) << path;
    const std::size_t lead = bytes > reference.size() ? bytes - reference.size() : 0;
    EXPECT_LT(lead, mpeg ? 2u * 1152u * 4u : 1u) << path;
    return lead;
}

// Whether pcm holds reference (CD-DA bytes, as long) but for at most one
// MPEG audio frame of samples (1152 frames) from where they first differ: the
// frame behind a damaged stretch, whose bit reservoir lay in the stretch,
// which mpg123 decodes from what is left in its buffers and the player
// library decodes anew (to silence).
inline bool HoldsButTheFrameBehindDamage(const std::string& pcm, const std::string& reference)
{
    if (pcm.size() != reference.size())
        return false;
    const auto differs = std::mismatch(reference.begin(), reference.end(), pcm.begin());
    const auto from = static_cast<std::size_t>(differs.first - reference.begin()) / 4 * 4;
    const std::size_t to = std::min(reference.size(), from + 1152u * 4u);
    return pcm.compare(to, std::string::npos, reference, to, std::string::npos) == 0;
}

// ffprobe's duration of the file in seconds (-1 when it cannot tell).
inline double ProbedDuration(const std::string& path)
{
    const ToolRun run = RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    EXPECT_EQ(0, run.status) << "ffprobe failed on " << path << "\n" << run.err;
    return run.Ok() && !run.out.empty() ? std::stod(run.out) : -1.0;
}

// The samples of CD-DA PCM bytes.
inline std::vector<std::int16_t> Samples(const std::string& pcm)
{
    std::vector<std::int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                               (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
    return samples;
}

// CD-DA PCM of tones made here: left and right channels at their own
// frequencies and levels, frames long.
inline std::string TonePcm(std::size_t frames, double leftHz = 440.0, double rightHz = 660.0)
{
    std::string pcm(frames * 4, '\0');
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const auto left = static_cast<std::int16_t>(12000.0 * std::sin(2 * M_PI * leftHz * t));
        const auto right = static_cast<std::int16_t>(8000.0 * std::sin(2 * M_PI * rightHz * t));
        for (int k = 0; k < 2; ++k) {
            pcm[4 * i + k] = static_cast<char>((static_cast<std::uint16_t>(left) >> (8 * k)) & 0xFF);
            pcm[4 * i + 2 + k] = static_cast<char>((static_cast<std::uint16_t>(right) >> (8 * k)) & 0xFF);
        }
    }
    return pcm;
}

// The normalised correlation of two CD-DA PCM streams over their common
// length, decoded starting lag frames later than source (1: the same
// signal; near 0: unrelated, or shifted by a byte).
inline double Correlation(const std::string& source, const std::string& decoded, std::size_t lag = 0)
{
    const std::vector<std::int16_t> a = Samples(source);
    const std::vector<std::int16_t> b = Samples(decoded);
    const std::size_t offset = lag * 2;
    if (b.size() <= offset)
        return 0.0;
    const std::size_t n = std::min(a.size(), b.size() - offset);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += static_cast<double>(a[i]) * b[i + offset];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i + offset]) * b[i + offset];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace qlntest
