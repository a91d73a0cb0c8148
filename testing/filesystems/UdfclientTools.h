// Test support: udfclient (from the udfclient package) driven over an image
// file, for the tests that check UDF volumes against it.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"

namespace udftest {

// udfclient over the image, reading its commands from standard input; -W
// lets it write to the image.
inline qlntest::ToolRun Udfclient(const std::string& image, const std::string& commands, bool write = false)
{
    std::vector<std::string> argv{"udfclient"};
    if (write)
        argv.push_back("-W");
    argv.insert(argv.end(), {"-b", "2048", image});
    return qlntest::RunTool(argv, commands);
}

// The volume's name as udfclient lists it in its root; empty when it lists none.
inline std::string UdfclientVolume(const std::string& image)
{
    const std::string listing = Udfclient(image, "ls\n").Output();
    std::smatch m;
    if (!std::regex_search(listing, m, std::regex(R"(Directory listing of /\n\S+\s+-?\d+\s+-?\d+\s+\d+\s+(.+)\n)")))
        return {};
    return m[1];
}

}  // namespace udftest
