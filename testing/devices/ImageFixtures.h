// Test support for the image-file drive: image files of every format made at
// test time by testing/devices/image_fixtures.py, and what a drive holding the
// disc must answer (layout.txt, user.bin, raw.bin beside the image).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"

namespace qlntest {

struct FixtureTrack {
    int32_t start = 0;
    int32_t size = 0;
    int session = 0;
    bool audio = false;
};

struct FixtureLayout {
    std::vector<FixtureTrack> tracks;
    std::vector<std::pair<int, int>> sessions;
    std::map<int, std::vector<int32_t>> indexes;  // by track number
    std::map<int, std::string> isrcs;
};

inline std::string FixtureScript() { return QLN_SOURCE_DIR "/testing/devices/image_fixtures.py"; }

// Runs the generator for a format into dir; false (with a test failure) when it fails.
inline bool MakeFixture(const std::string& format, const std::string& dir, const std::string& source = "")
{
    std::vector<std::string> arguments{format, dir};
    if (!source.empty())
        arguments.push_back(source);
    const ToolRun run = RunPythonFile(FixtureScript(), arguments);
    EXPECT_EQ(run.status, 0) << format << ": " << run.Output();
    return run.Ok();
}

inline FixtureLayout ReadFixtureLayout(const std::string& dir)
{
    FixtureLayout layout;
    std::ifstream in(dir + "/layout.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "track") {
            FixtureTrack t;
            int audio = 0;
            words >> t.start >> t.size >> t.session >> audio;
            t.audio = audio != 0;
            layout.tracks.push_back(t);
        } else if (kind == "session") {
            int first = 0, last = 0;
            words >> first >> last;
            layout.sessions.emplace_back(first, last);
        } else if (kind == "index") {
            int track = 0;
            int32_t position = 0;
            words >> track;
            while (words >> position)
                layout.indexes[track].push_back(position);
        } else if (kind == "isrc") {
            int track = 0;
            words >> track;
            words >> layout.isrcs[track];
        }
    }
    return layout;
}

}  // namespace qlntest
