// Test support: UDF volumes read by readers nobody on this project wrote:
// libudfread (every file's size and first sector, in directory order) and
// udfclient (the whole volume copied into a local folder).
#pragma once

#include <gtest/gtest.h>
#include <udfread/udfread.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/support/OutsideTools.h"

namespace udfpeer {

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

// The volume's name as udfclient lists it in its root ("" when it lists none).
inline std::string UdfclientVolume(const std::string& image)
{
    int status = 0;
    const std::string listing =
            qlntest::RunTool("printf 'ls\\n' | udfclient -b 2048 " + qlntest::Quoted(image), &status);
    std::smatch m;
    if (!std::regex_search(listing, m, std::regex(R"(Directory listing of /\n\S+\s+-?\d+\s+-?\d+\s+\d+\s+(.+)\n)")))
        return std::string();
    return m[1];
}

// Copies the volume's files with udfclient into folder/<volume name> and
// answers that path ("" when udfclient fails). commandFile: a scratch path
// for udfclient's commands.
inline std::string UdfclientGetVolume(const std::string& image, const std::string& folder,
                                      const std::string& commandFile)
{
    const std::string volume = UdfclientVolume(image);
    if (volume.empty())
        return std::string();
    mkdir(folder.c_str(), 0755);
    qlntest::RunTool("printf 'lcd %s\\nmget \"%s\"\\n' " + qlntest::Quoted(folder) + " " + qlntest::Quoted(volume) +
                     " > " + qlntest::Quoted(commandFile));
    int status = 0;
    qlntest::RunTool("udfclient -b 2048 " + qlntest::Quoted(image) + " < " + qlntest::Quoted(commandFile), &status);
    return status == 0 ? folder + "/" + volume : std::string();
}

}  // namespace udfpeer
