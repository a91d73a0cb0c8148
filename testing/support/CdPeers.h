// Test support: what outside tools read from a CD's table of contents:
// cd-info's track list of an image file, libdiscid's freedb disc id.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"

namespace qlntest {

// A row of cd-info's track list ("  n: MM:SS:FF  LSN  kind ..."); the
// lead-out is track 170.
struct CdInfoTrack {
    int number = 0;
    std::int32_t lsn = 0;
    std::string kind;  // "audio", "data", "leadout"
    bool operator==(const CdInfoTrack&) const = default;
};

inline void PrintTo(const CdInfoTrack& track, std::ostream* out)
{
    *out << track.number << ": " << track.lsn << " " << track.kind;
}

// cd-info's track list of the image file that the option names
// ("--cue-file", "--nrg-file", ...).
inline std::vector<CdInfoTrack> CdInfoTracks(const std::string& option, const std::string& path)
{
    const std::string text =
            RunToolOk({"cd-info", "--no-header", "--no-device-info", "--no-cddb", "--no-analyze", option, path}).out;
    static const std::regex row(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (\w+))");
    std::vector<CdInfoTrack> tracks;
    std::istringstream lines(text);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, row))
            tracks.push_back({std::stoi(m[1]), static_cast<std::int32_t>(std::stol(m[2])), m[3]});
    }
    return tracks;
}

// The LSN of each track of cd-info's track list by its number (170: the
// lead-out).
template <typename Lsn = std::int32_t>
std::map<int, Lsn> CdInfoStarts(const std::string& option, const std::string& path)
{
    std::map<int, Lsn> starts;
    for (const CdInfoTrack& track : CdInfoTracks(option, path))
        starts[track.number] = static_cast<Lsn>(track.lsn);
    return starts;
}

// libdiscid's freedb id of a table of contents: the first sector of each
// track and of the lead-out, each plus offset in libdiscid's frames, which
// count from 00:00:00 (150 turns an LBA into them; 0 keeps frames).
inline std::string LibdiscidFreedbId(const std::vector<std::int64_t>& starts, std::int64_t leadOut, std::int64_t offset)
{
    std::string frames;
    for (std::int64_t start : starts)
        frames += std::to_string(start + offset) + ",";
    const std::string script = "import libdiscid; print(libdiscid.put(1, " + std::to_string(starts.size()) + ", " +
                               std::to_string(leadOut + offset) + ", [" + frames + "]).freedb_id)";
    std::string id = RunPython(script).out;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    return id;
}

}  // namespace qlntest
