// Test support for audio: short test files made with ffmpeg at test time, and
// the PCM the outside decoders make of them (mpg123 for MPEG audio, sox for
// the rest), as CD-DA: 44100 Hz, two channels, signed 16-bit little-endian.
// The tests that use them require ffmpeg, mpg123, sox (and ffprobe) with
// QLN_REQUIRE_TOOLS.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"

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

// The CD-DA PCM that mpg123 (for .mp3) or sox (else) decodes the file to.
inline std::string ReferencePcm(const std::string& path)
{
    const bool mpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
    const ToolRun run = mpeg ? RunTool({"mpg123", "-q", "-s", "--stereo", "-r", "44100", "-e", "s16", path})
                             : RunTool({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "2", "-r",
                                        "44100", "-L", "-"});
    EXPECT_EQ(0, run.status) << "no reference decoding of " << path << "\n" << run.err;
    return run.out;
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

}  // namespace qlntest
