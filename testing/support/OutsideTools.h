// Test support: running the outside disc tools that check our answers
// (cd-info, isoinfo, udfinfo, mkudffs, genisoimage, python3 with libdiscid).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qlntest {

// Runs command through the shell; its standard output, and the exit status in *status.
inline std::string RunTool(const std::string& command, int* status = nullptr)
{
    std::string text;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        if (status)
            *status = -1;
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
        text.append(buffer, n);
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return text;
}

inline bool HaveTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Single-quoted for the shell.
inline std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace qlntest
