// Test support: UDF volumes read by readers nobody on this project wrote:
// libudfread (every file's size and first sector, in directory order),
// udfclient (listings, and the whole volume copied into a local folder) and
// its udfdump (the identifiers and entries of the tree). Tests that use
// udfclient or udfdump name them with QLN_REQUIRE_TOOLS.
#pragma once

#include <gtest/gtest.h>
#include <udfread/udfread.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/OutsideTools.h"

namespace udftest {

struct UdfreadFile {
    std::int64_t size;
    std::uint32_t lba;
    bool operator==(const UdfreadFile&) const = default;
};

// Every file below path with its size and first sector, in the order
// libudfread lists the directories ("/a/b" paths).
inline void UdfreadWalk(udfread* volume, const std::string& path, std::vector<std::pair<std::string, UdfreadFile>>& out)
{
    UDFDIR* dir = udfread_opendir(volume, path.empty() ? "/" : path.c_str());
    ASSERT_NE(dir, nullptr) << path;
    udfread_dirent entry;
    std::vector<std::string> subdirectories;
    while (udfread_readdir(dir, &entry) != nullptr) {
        const std::string name = entry.d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = path + "/" + name;
        if (entry.d_type == UDF_DT_DIR) {
            subdirectories.push_back(child);
            continue;
        }
        UDFFILE* file = udfread_file_open(volume, child.c_str());
        ASSERT_NE(file, nullptr) << child;
        out.emplace_back(child, UdfreadFile{udfread_file_size(file), udfread_file_lba(file, 0)});
        udfread_file_close(file);
    }
    udfread_closedir(dir);
    for (const std::string& sub : subdirectories)
        UdfreadWalk(volume, sub, out);
}

inline std::vector<std::pair<std::string, UdfreadFile>> UdfreadList(const std::string& image)
{
    std::vector<std::pair<std::string, UdfreadFile>> files;
    udfread* volume = udfread_init();
    EXPECT_GE(udfread_open(volume, image.c_str()), 0) << image;
    UdfreadWalk(volume, "", files);
    udfread_close(volume);
    return files;
}

inline std::map<std::string, UdfreadFile> UdfreadFiles(const std::string& image)
{
    const auto list = UdfreadList(image);
    return std::map<std::string, UdfreadFile>(list.begin(), list.end());
}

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

// Copies the volume's files with udfclient into folder/<volume name> and
// answers that path; empty when udfclient lists no volume or fails (the
// failure is added to the test with udfclient's output).
inline std::string UdfclientGetVolume(const std::string& image, const std::string& folder)
{
    const std::string volume = UdfclientVolume(image);
    if (volume.empty())
        return {};
    mkdir(folder.c_str(), 0755);
    const qlntest::ToolRun run = Udfclient(image, "lcd " + folder + "\nmget \"" + volume + "\"\n");
    EXPECT_EQ(run.status, 0) << "udfclient " << image << "\n" << run.Output();
    return run.Ok() ? folder + "/" + volume : std::string();
}

// What udfdump (of udfclient) shows of a named file identifier and of the
// entry it points at: the identifier's characteristics (ECMA-167 4/14.4.3),
// the entry's information length, the bytes of its allocation descriptors
// and its modification time as udfdump prints it ("(2001 7 3 at ...").
struct UdfdumpEntry {
    int characteristics = -1;
    long long informationLength = -1;
    int allocationBytes = -1;
    std::string modification;
};

// Every named identifier of the volume's tree by its name (names unique in
// the volume), from "udfdump -t -u 255": each "File id entry" block, then
// the entry it points at, dumped behind it.
inline std::map<std::string, UdfdumpEntry> UdfdumpEntries(const std::string& image)
{
    const qlntest::ToolRun run = qlntest::RunTool({"udfdump", "-t", "-u", "255", "-b", "2048", image});
    EXPECT_EQ(run.status, 0) << run.Output();
    std::map<std::string, UdfdumpEntry> entries;
    static const std::regex characteristics(R"(^\s*File characteristics (\d+))");
    static const std::regex name(R"(^\s*Filename `(.*)`)");
    static const std::regex length(R"(^\s*Information length\s+(\d+))");
    static const std::regex descriptors(R"(^\s*Length of allocation descriptors\s+(\d+))");
    static const std::regex modification(R"(^\s*Modification time\s+(\(.*\)))");
    std::istringstream lines(run.out);
    std::string line;
    int pending = -1;
    UdfdumpEntry* current = nullptr;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.find("File id entry") != std::string::npos) {
            current = nullptr;
        } else if (std::regex_search(line, m, characteristics)) {
            pending = std::stoi(m[1]);
        } else if (std::regex_search(line, m, name)) {
            current = &entries[m[1]];
            current->characteristics = pending;
        } else if (current == nullptr) {
            continue;
        } else if (std::regex_search(line, m, length) && current->informationLength < 0) {
            current->informationLength = std::stoll(m[1]);
        } else if (std::regex_search(line, m, descriptors) && current->allocationBytes < 0) {
            current->allocationBytes = std::stoi(m[1]);
        } else if (std::regex_search(line, m, modification) && current->modification.empty()) {
            current->modification = m[1];
        }
    }
    return entries;
}

}  // namespace udftest
