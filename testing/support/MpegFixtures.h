// Test support: small MPEG program streams made by ffmpeg at test time, in
// the forms a Video CD and a Super Video CD take, and what ffprobe says of
// them.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "testing/support/OutsideTools.h"

namespace qlntest {

enum class MpegKind {
    PalVcd,       // MPEG-1, 352x288, 25 frames a second
    NtscVcd,      // MPEG-1, 352x240, 29.97 frames a second
    PalSvcd,      // MPEG-2, 480x576, 25 frames a second, 4:3
    PalSvcdWide,  // the same at 16:9
    NtscSvcd,     // MPEG-2, 480x480, 29.97 frames a second, 4:3
    PalDvd,       // MPEG-2, 720x576: neither disc takes it
};

// The picture size, frame rate and ffmpeg output options of a kind.
inline void MpegKindOptions(MpegKind kind, std::string& size, std::string& rate, std::vector<std::string>& target)
{
    size = "352x288";
    rate = "25";
    target = {"-target", "pal-vcd"};
    switch (kind) {
    case MpegKind::PalVcd:
        break;
    case MpegKind::NtscVcd:
        size = "352x240";
        rate = "30000/1001";
        target = {"-target", "ntsc-vcd"};
        break;
    case MpegKind::PalSvcd:
        size = "480x576";
        target = {"-target", "pal-svcd", "-aspect", "4:3"};
        break;
    case MpegKind::PalSvcdWide:
        size = "480x576";
        target = {"-target", "pal-svcd", "-aspect", "16:9"};
        break;
    case MpegKind::NtscSvcd:
        size = "480x480";
        rate = "30000/1001";
        target = {"-target", "ntsc-svcd", "-aspect", "4:3"};
        break;
    case MpegKind::PalDvd:
        size = "720x576";
        target = {"-target", "pal-dvd"};
        break;
    }
}

struct MpegOutput {
    std::string path;
    MpegKind kind;
    double seconds;
};

// Makes the outputs with one ffmpeg run over one test picture of the first
// output's size and rate and a tone of frequency hz: each output the first
// seconds of it (outputs of distinct lengths differ). False, with ffmpeg's
// output as a test failure, when it fails.
inline bool MakeMpegs(const std::vector<MpegOutput>& outputs, int hz = 440)
{
    if (outputs.empty())
        return true;
    std::string size;
    std::string rate;
    std::vector<std::string> target;
    MpegKindOptions(outputs.front().kind, size, rate, target);
    std::vector<std::string> argv{"ffmpeg", "-v",    "error", "-y",
                                  "-f",     "lavfi", "-i",    "testsrc=size=" + size + ":rate=" + rate,
                                  "-f",     "lavfi", "-i",    "sine=sample_rate=44100:frequency=" + std::to_string(hz)};
    for (const MpegOutput& output : outputs) {
        MpegKindOptions(output.kind, size, rate, target);
        argv.insert(argv.end(), {"-t", std::to_string(output.seconds)});
        argv.insert(argv.end(), target.begin(), target.end());
        argv.push_back(output.path);
    }
    return RunToolOk(argv).Ok();
}

// Makes path with ffmpeg: seconds of a test picture and a tone.
inline bool MakeMpeg(const std::string& path, MpegKind kind, double seconds, int hz = 440)
{
    return MakeMpegs({{path, kind, seconds}}, hz);
}

// The key=value lines ffprobe prints for the first stream of a kind
// ("v" video, "a" audio), with -count_frames.
inline std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& kind = "v")
{
    const ToolRun run = RunToolOk(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", kind + ":0", "-show_streams", path});
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < run.out.size()) {
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos)
            end = run.out.size();
        const std::string line = run.out.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos && values.count(line.substr(0, equals)) == 0)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    return values;
}

// A ratio "a/b" or "a:b" as a double.
inline double Ratio(const std::string& text)
{
    const size_t split = text.find_first_of("/:");
    if (split == std::string::npos)
        return std::strtod(text.c_str(), nullptr);
    return std::strtod(text.substr(0, split).c_str(), nullptr) / std::strtod(text.substr(split + 1).c_str(), nullptr);
}

}  // namespace qlntest
