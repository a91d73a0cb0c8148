// Support for the CD-format tests: a scratch folder and running the outside
// reference tools (Debian's python3, vcdimager, ffmpeg) on files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cdtest {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qln_cd_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path(const std::string& name) const { return path_ + "/" + name; }

    std::string Write(const std::string& name, const void* data, size_t size) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }

    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

inline bool HaveTool(const std::string& path) { return std::filesystem::exists(path); }

// Runs a shell command line built by the test itself; returns its standard
// output, and its exit status in status.
inline std::string Run(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script file (written into the folder) with arguments.
inline std::string RunPython(const ScratchFolder& folder, const std::string& script, const std::string& arguments,
                             int& status)
{
    const std::string path = folder.Write("check.py", script.data(), script.size());
    return Run(std::string(kPython) + " " + path + " " + arguments, status);
}

// Splits whitespace-separated numbers written by a script (decimal or 0x hex).
inline std::vector<unsigned long> ParseNumbers(const std::string& text)
{
    std::vector<unsigned long> numbers;
    size_t pos = 0;
    while (pos < text.size()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str() + pos, &end, 0);
        if (end == text.c_str() + pos) {
            ++pos;
            continue;
        }
        numbers.push_back(value);
        pos = static_cast<size_t>(end - text.c_str());
    }
    return numbers;
}

}  // namespace cdtest
